/*
 * Builds the search wait box: a non-modal dialog with a message, the Q hint and a cancel button,
 * sized to its contents. Its one-second timer hides the box once a Q press is seen.
 */
#include "frame/tfmsg.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "frame/page_parts.h"
#include "frame/search_hold.h"

TFmsg::TFmsg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Fmsg"));
  setModal(false);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(12, 12, 12, 12);
  box->setSpacing(10);
  NAMED(Label1, new QLabel(this));
  Label1->setWordWrap(true);
  Label1->setMinimumWidth(360);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  NAMED(Label2, new QLabel(QString::fromUtf8("Чтобы  прервать  поиск   Нажмите 'Q'  "), this));
  NAMED(Bmsg_cancel, new QPushButton(QString::fromUtf8("отмена"), this));
  box->addWidget(Label1);
  box->addWidget(Label2);
  box->addWidget(Bmsg_cancel, 0, Qt::AlignHCenter);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  NAMED(Timer1, new QTimer(this));
  Timer1->setInterval(1000);
  Timer1->start();
  WatchQKey();
  connect(Bmsg_cancel, &QPushButton::clicked, this, &TFmsg::Bmsg_cancelClick);
  connect(Timer1, &QTimer::timeout, this, &TFmsg::Timer1Timer);
}

void TFmsg::Bmsg_cancelClick() {
  if (SearchRunning()) AskSearchStop();
  hide();
}

void TFmsg::Timer1Timer() {
  // Reading the flag clears it. While a search holds the window, this timer's signals are blocked,
  // so the search's own check gets the press.
  if (QPressedSinceLastCheck()) hide();
}
