// The control behaviours the window's handlers rely on.
#include <QComboBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "widgets/boxes.h"
#include "widgets/dropdownlist.h"
#include "widgets/edit.h"
#include "widgets/pagecontrol.h"
#include "widgets/radiogroup.h"
#include "widgets/statusbar.h"
#include "widgets/updown.h"

// QTest runs each private slot below as a separate test case, and the slot ending in _data
// supplies the rows for the slot of the same name, which then runs once for each row.
class WidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  void radioGroupClicksOnEveryChange();
  void dropDownChangesOnlyOnUserPick();
  void upDownProposesOutsideItsRange_data();
  void upDownProposesOutsideItsRange();
  void upDownStartsFromTheBuddysText();
  void editRaisesChangeAndFiltersKeys();
  void editClickThenDoubleClick();
  void pagesShowAndHide();
  void checkBoxClicksOnCodeChange();
  void checkToolButtonTogglesDown();
  void statusBarPanels();
};

// The list starts with no item chosen, so itemIndex reads -1. The click signal is raised when the
// checked item moves, whether setItemIndex or the mouse moves it.
void WidgetsTest::radioGroupClicksOnEveryChange() {
  RadioGroup rg("g");
  rg.setItems({"a", "b", "c"});
  rg.show();
  QSignalSpy clicks(&rg, &RadioGroup::click);
  QCOMPARE(rg.itemIndex(), -1);

  rg.setItemIndex(1);  // by code
  QCOMPARE(clicks.count(), 1);
  // Asking for the index the group already holds raises no click, so handlers cannot count on one
  // click for each call.
  rg.setItemIndex(1);  // the index it already has
  QCOMPARE(clicks.count(), 1);
  QTest::mouseClick(rg.button(2), Qt::LeftButton);  // by the user
  QCOMPARE(rg.itemIndex(), 2);
  QCOMPARE(clicks.count(), 2);
  QTest::mouseClick(rg.button(2), Qt::LeftButton);  // the selected item again
  QCOMPARE(clicks.count(), 2);
  // Clearing to -1 unchecks every button, including button 2, and raises no click. Choosing 2
  // again afterwards does raise one, because it is a change from none.
  rg.setItemIndex(-1);  // none
  QCOMPARE(rg.itemIndex(), -1);
  QVERIFY(!rg.button(2)->isChecked());
  QCOMPARE(clicks.count(), 2);
  rg.setItemIndex(2);  // back to an item after none
  QCOMPARE(clicks.count(), 3);
}

void WidgetsTest::dropDownChangesOnlyOnUserPick() {
  DropDownList cb;
  cb.addItems({"4800", "9600", "19200"});
  cb.show();
  // Only a user pick raises change: both setItemIndex calls, including the clear to -1, leave the
  // spy at zero.
  QSignalSpy changes(&cb, &DropDownList::change);
  cb.setItemIndex(1);
  cb.setItemIndex(-1);
  QCOMPARE(changes.count(), 0);
  // Index 0 is chosen from code first, so that Key_Down has a known item to move on from, here 0
  // to 1.
  cb.setItemIndex(0);
  cb.setFocus();
  QTest::keyClick(&cb, Qt::Key_Down);  // the user picks the next item
  QCOMPARE(cb.itemIndex(), 1);
  QCOMPARE(changes.count(), 1);
}

// The range is 1..10 and the increment is 2, so the proposed value is the start plus or minus 2
// before clamping. For example, 10 up proposes 12 but stays at 10, and 1 down proposes -1 but
// stays at 1.
void WidgetsTest::upDownProposesOutsideItsRange_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("direction");
  QTest::addColumn<bool>("allow");
  QTest::addColumn<int>("proposed");
  QTest::addColumn<int>("after");
  QTest::newRow("up inside") << 5 << int(UpDown::Up) << true << 7 << 7;
  QTest::newRow("down inside") << 5 << int(UpDown::Down) << true << 3 << 3;
  QTest::newRow("up at max, clamped") << 10 << int(UpDown::Up) << true << 12 << 10;
  QTest::newRow("down at min, clamped") << 1 << int(UpDown::Down) << true << -1 << 1;
  // Here changingEx sets ok to false, so 7 is proposed but the position stays at 5.
  QTest::newRow("refused") << 5 << int(UpDown::Up) << false << 7 << 5;
}

void WidgetsTest::upDownProposesOutsideItsRange() {
  QFETCH(int, start);
  QFETCH(int, direction);
  QFETCH(bool, allow);
  QFETCH(int, proposed);
  QFETCH(int, after);
  Edit buddy;
  UpDown ud;
  ud.setRange(1, 10);
  ud.setIncrement(2);
  ud.setBuddy(&buddy);
  // setPosition also writes the number into the buddy's text, which the next line checks.
  ud.setPosition(start);
  QCOMPARE(buddy.text(), QString::number(start));

  QStringList calls;
  int seen = 0, seenDirection = -1;
  ud.changing = [&](bool&) { calls << "changing"; };
  // Gets the unclamped proposed value and the direction as an int. The value it leaves in ok
  // decides whether the step is applied.
  ud.changingEx = [&](bool& ok, int value, int dir) {
    calls << "changingEx";
    seen = value;
    seenDirection = dir;
    ok = allow;
  };
  ud.step(UpDown::Direction(direction));
  QCOMPARE(calls, QStringList({"changing", "changingEx"}));
  QCOMPARE(seen, proposed);
  QCOMPARE(seenDirection, direction);
  // An accepted step leaves the proposed value clamped to the range, and the buddy's text follows
  // the new position.
  QCOMPARE(ud.position(), after);
  QCOMPARE(buddy.text(), QString::number(after));
}

// A step starts from the number in the buddy's text, not from the stored 250. The text 40 with a
// step of one gives 41.
void WidgetsTest::upDownStartsFromTheBuddysText() {
  Edit buddy;
  UpDown ud;
  ud.setRange(0, 500);
  ud.setBuddy(&buddy);
  ud.setPosition(250);
  bool refused = false;
  ud.changing = [&](bool& ok) { ok = !refused; };
  int changingExRuns = 0;
  ud.changingEx = [&](bool&, int, int) { ++changingExRuns; };
  buddy.setText("40");  // typed by the user
  ud.step(UpDown::Up);
  QCOMPARE(ud.position(), 41);
  refused = true;  // `changing` refuses: `changingEx` is not asked
  ud.step(UpDown::Up);
  QCOMPARE(ud.position(), 41);
  QCOMPARE(changingExRuns, 1);
}

void WidgetsTest::editRaisesChangeAndFiltersKeys() {
  Edit e;
  e.show();
  QSignalSpy changes(&e, &Edit::change);
  e.setText("1");  // by code
  QCOMPARE(changes.count(), 1);
  e.setText("1");  // the same text
  QCOMPARE(changes.count(), 1);
  // keyPress may replace each typed character, and a null QChar drops it. Of "2a.3", only the
  // digits are appended after "1", while backspace passes through.
  e.keyPress = [](QChar& k) {
    if (!k.isDigit() && k != QLatin1Char('\b')) k = QChar();
  };
  e.setFocus();
  // Puts the cursor after the existing "1" without selecting it, so typed digits are appended
  // rather than replacing it.
  e.end(false);
  QTest::keyClicks(&e, "2a.3");
  QCOMPARE(e.text(), QString("123"));
  QTest::keyClick(&e, Qt::Key_Backspace);
  QCOMPARE(e.text(), QString("12"));
  // Four in all: one from setText and three from typing. The dropped letter and dot raise none.
  QCOMPARE(changes.count(), 4);  // "12", "123", "12"

  // LabeledEdit passes its text and its change signal through in the same way as Edit.
  LabeledEdit le("caption");
  QSignalSpy leChanges(&le, &LabeledEdit::change);
  le.setText("x");
  QCOMPARE(le.text(), QString("x"));
  QCOMPARE(leChanges.count(), 1);
}

void WidgetsTest::editClickThenDoubleClick() {
  QStringList events;
  Edit e;
  e.show();
  connect(&e, &Edit::click, [&] { events << "click"; });
  connect(&e, &Edit::dblClick, [&] { events << "dblClick"; });
  // A single press and release gives one click. The double-click sequence below gives one click
  // and then dblClick, not two clicks.
  QTest::mouseClick(&e, Qt::LeftButton);
  QCOMPARE(events, QStringList({"click"}));
  events.clear();
  // A double click as the window system delivers it: the first press and release, then
  // the second press (with its double-click event) and release.
  QTest::mousePress(&e, Qt::LeftButton);
  QTest::mouseRelease(&e, Qt::LeftButton);
  QTest::mousePress(&e, Qt::LeftButton);
  QTest::mouseDClick(&e, Qt::LeftButton);
  QTest::mouseRelease(&e, Qt::LeftButton);
  QCOMPARE(events, QStringList({"click", "dblClick"}));
}

void WidgetsTest::pagesShowAndHide() {
  QStringList events;  // outlives the pages, which hide as they are destroyed
  PageControl pc;
  auto* p1 = new TabSheet;
  auto* p2 = new TabSheet;
  pc.addPage(p1, "one");
  pc.addPage(p2, "two");
  connect(p1, &TabSheet::pageShow, [&] { events << "show1"; });
  connect(p1, &TabSheet::pageHide, [&] { events << "hide1"; });
  connect(p2, &TabSheet::pageShow, [&] { events << "show2"; });
  connect(p2, &TabSheet::pageHide, [&] { events << "hide2"; });
  pc.show();
  // Waiting until the window is exposed lets the first page's show be delivered before the first
  // comparison.
  QVERIFY(QTest::qWaitForWindowExposed(&pc));
  QCOMPARE(events, QStringList({"show1"}));
  events.clear();
  pc.setActivePage(p2);
  // The new page's show comes before the old page's hide. Activating the page that is already
  // active raises neither.
  QCOMPARE(events, QStringList({"show2", "hide1"}));
  events.clear();
  pc.setActivePage(p2);
  QVERIFY(events.isEmpty());
  pc.setActivePage(p1);
  QCOMPARE(events, QStringList({"show1", "hide2"}));
  QCOMPARE(pc.activePage(), p1);
}

void WidgetsTest::checkBoxClicksOnCodeChange() {
  CheckBox cb("c");
  QSignalSpy clicks(&cb, &CheckBox::click);
  // Each change of the checked state from code raises click, and setting the state it already has
  // does not, so the three calls give two clicks.
  cb.setChecked(true);
  cb.setChecked(true);
  cb.setChecked(false);
  QCOMPARE(clicks.count(), 2);
}

void WidgetsTest::checkToolButtonTogglesDown() {
  CheckToolButton b;
  QPixmap red(8, 8), green(8, 8);
  red.fill(Qt::red);
  green.fill(Qt::green);
  b.setImages({QIcon(green), QIcon(red)});
  b.show();
  QSignalSpy clicks(&b, &QToolButton::clicked);
  // Each mouse click toggles down and emits clicked once.
  QTest::mouseClick(&b, Qt::LeftButton);
  QVERIFY(b.down());
  QTest::mouseClick(&b, Qt::LeftButton);
  QVERIFY(!b.down());
  QCOMPARE(clicks.count(), 2);
  b.setPushed(true);  // by code: no click
  QCOMPARE(clicks.count(), 2);
  // Index 1 picks the second icon from setImages. Only that the icon is non-null is checked.
  b.setImageIndex(1);
  QCOMPARE(b.imageIndex(), 1);
  QVERIFY(!b.icon().isNull());
}

void WidgetsTest::statusBarPanels() {
  StatusBar sb;
  // There are three widths but only two texts, so the third panel starts with empty text.
  sb.setPanels({70, 110, 50}, {"a", "b"});
  QCOMPARE(sb.panelCount(), 3);
  QCOMPARE(sb.panelText(1), QString("b"));
  QCOMPARE(sb.panelText(2), QString());
  sb.setPanelText(2, "long text in the last panel");
  QCOMPARE(sb.panelText(2), QString("long text in the last panel"));
  QCOMPARE(sb.panelWidth(1), 110);
  QCOMPARE(sb.panelText(7), QString());  // out of range is harmless
}

// QTEST_MAIN builds the application and runs every test slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
