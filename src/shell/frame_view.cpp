// The menu "вид": the trend and exchange-journal windows. Both record from the start, so a
// window opened later shows what came before it.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "frame/page_parts.h"
#include "shell/tfmain.h"
#include "view/exchange_journal.h"
#include "view/journal_window.h"
#include "view/trend_store.h"
#include "view/trend_window.h"

namespace {
// show alone can leave an open window behind others. raise and activateWindow bring it to the
// front with focus, whether it was just made or long open.
void Raise(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}
}  // namespace

void TFmain::ConnectViewHandlers() {
  NAMED(N_view, new QMenu(QString::fromUtf8("вид"), this));
  NAMED(N_trends, N_view->addAction(QString::fromUtf8("графики")));
  NAMED(N_journal, N_view->addAction(QString::fromUtf8("журнал обмена")));
  // insertMenu places the view menu just ahead of the help menu's action.
  menuBar()->insertMenu(N_help->menuAction(), N_view);

  Trends = new TrendStore(this);
  Journal = new ExchangeJournal(connection_.MainLink, this);
  connect(this, &TFmain::measuredValuesRead, Trends, &TrendStore::add);
  connect(N_trends, &QAction::triggered, this, &TFmain::N_trendsClick);
  connect(N_journal, &QAction::triggered, this, &TFmain::N_journalClick);
}

void TFmain::N_trendsClick() {
  // The window is made on first use and kept in the member, so later clicks show the same window
  // over the same store.
  if (!TrendsWindow) TrendsWindow = new TrendWindow(*Trends, this);
  Raise(TrendsWindow);
}

void TFmain::N_journalClick() {
  if (!JournalView) JournalView = new JournalWindow(*Journal, this);
  Raise(JournalView);
}
