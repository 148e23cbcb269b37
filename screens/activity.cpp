/*
 * Runs the activity screen: a history table loaded page by page as the user scrolls, CSV export,
 * cards for open rentals, a per-day earnings chart, and notices sent to the tray or the message
 * panel. LoadPage asks the service for rows older than the model's last one and sets m_loading;
 * the answer goes through PageArrived, which clears it and then either continues a pending export
 * or checks again whether more rows are needed. An export stores its path in m_exportPath and
 * keeps loading larger pages until none remain before writing the file. The chart chains page
 * requests per load, numbered by m_chartLoad so answers from a superseded load are dropped.
 */
#include "activity.h"

#include "AccountModel.h"
#include "AppState.h"
#include "EarningsChart.h"
#include "Notices.h"
#include "Rentals.h"
#include "ServiceClient.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <limits>

namespace {

// Pages read for the chart at most: 90 days of earnings among other lines.
constexpr int MaxChartPages = 10;

// Plain text format keeps service-supplied lines from being read as rich text.
QLabel* PlainLabel(const QString& text, QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

} // namespace

FormActivity::FormActivity(QWidget* parent) : SecondaryScreen(parent)
{
    ui.setupUi(this);
    InitScreen();

    m_model = new HistoryModel(this);
    m_model->setObjectName(QStringLiteral("HistoryModel"));
    QTableView* table = ui.table_history;
    table->setModel(m_model);
    // Plain text only: the default delegate draws the model's text as it is, and no row grows to fit it.
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows one font height plus 8 pixels tall, e.g. 16 gives 24, so no row resizes to its
    // text.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setAccessibleName(QStringLiteral("Column headings"));
    table->verticalHeader()->setAccessibleName(QStringLiteral("Row headings"));
    table->setColumnWidth(HistoryModel::Date, 150);
    table->setColumnWidth(HistoryModel::Kind, 110);
    table->setColumnWidth(HistoryModel::Coin, 60);
    table->setColumnWidth(HistoryModel::Amount, 140);
    table->setColumnWidth(HistoryModel::Fee, 110);
    table->setColumnWidth(HistoryModel::Status, 70);
    table->setTextElideMode(Qt::ElideRight);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Both signals are needed: scrolling moves the view, and new rows or a resize change the range
    // without any scrolling.
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, &FormActivity::LoadMoreIfNeeded);
    connect(table->verticalScrollBar(), &QScrollBar::rangeChanged, this, &FormActivity::LoadMoreIfNeeded);

    // The section tabs and the table's select-all corner are read by name too.
    ui.tabs_activity->tabBar()->setAccessibleName(QStringLiteral("Activity sections"));
    // Every button child of the table still lacking an accessible name gets this one, which is how
    // the corner button is reached.
    const auto corner = table->findChildren<QAbstractButton*>();
    for (QAbstractButton* b : corner)
        if (b->accessibleName().isEmpty()) b->setAccessibleName(QStringLiteral("Select every row"));

    connect(ui.btn_export, &QPushButton::clicked, this, &FormActivity::btn_exportClick);
    connect(ui.combo_coin, &QComboBox::currentIndexChanged, this, &FormActivity::combo_coinChange);
    // toggled fires on both checking and unchecking; the chart is redrawn from lines already
    // loaded, with no new request.
    connect(ui.radio_30, &QRadioButton::toggled, this, [this] { DrawEarnings(); });
    // Rentals and earnings are fetched only when their tab is chosen, and again each time it is
    // chosen.
    connect(ui.tabs_activity, &QTabWidget::currentChanged, this, [this](int) {
        if (ui.tabs_activity->currentWidget() == ui.tab_rentals) LoadRentals();
        if (ui.tabs_activity->currentWidget() == ui.tab_earnings) LoadEarnings();
    });

    ui.chk_notifications->setChecked(notices::Enabled());
    connect(ui.chk_notifications, &QCheckBox::toggled, this, [](bool on) { notices::SetEnabled(on); });

    // The chart: one bar per day of the chosen range.
    m_chart = new EarningsChart(ui.chart_holder);
    ui.ChartLayout->addWidget(m_chart);

    m_watcher = new NoticeWatcher(this);
    connect(m_watcher, &NoticeWatcher::Notice, this, &FormActivity::Notify);
    // Every refreshed account is a moment to look for news.
    connect(&Account(), &AccountModel::AccountChanged, m_watcher, &NoticeWatcher::Check);
    connect(&Account(), &AccountModel::CatalogueChanged, this, [this] { FillCoins(); });
    SetupTray();
    FillCoins();
    ui.PanelErrorMessage->hide();
}

FormActivity::~FormActivity()
{
    // The tray icon is created without a parent, so it is deleted here; its menu has this screen
    // as parent.
    delete m_tray;
}

void FormActivity::SetupTray()
{
    // Without a tray m_tray stays null and Notify uses the message panel.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    m_tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/earning.svg")));
    m_tray->setObjectName(QStringLiteral("TrayIcon"));
    m_tray->setToolTip(QStringLiteral("Ambervale"));
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TrayMenu"));
    QAction* show = menu->addAction(QStringLiteral("Show"));
    connect(show, &QAction::triggered, this, [] {
        ScreenHost* host = Host();
        Screen* front = host ? host->LastFront() : nullptr;
        // The last front screen first, else the dashboard or login screen according to whether the
        // user is logged in.
        if (!front && host) front = host->Find(State().LoggedIn ? QStringLiteral("dashboard") : QStringLiteral("login"));
        if (!front) return;
        front->show();
        front->raise();
        front->activateWindow();
    });
    QAction* refresh = menu->addAction(QStringLiteral("Refresh"));
    connect(refresh, &QAction::triggered, this, [] {
        if (State().LoggedIn && ServiceClient::Instance()) Service().RefreshAccount();
    });
    QAction* quit = menu->addAction(QStringLiteral("Quit"));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    m_tray->setContextMenu(menu);
    m_tray->show();
}

void FormActivity::Notify(const QString& text)
{
    if (m_tray && QSystemTrayIcon::supportsMessages()) {
        m_tray->showMessage(QStringLiteral("Ambervale"), text, QSystemTrayIcon::Information);
        return;
    }
    // No tray: the screen the user has in front says it.
    ::ShowMessage(text);
}

void FormActivity::FillCoins()
{
    // The chosen coin is kept across the refill, falling back to All coins, whose data is an empty
    // filter, when that code is gone; the blocker stops the refill from reloading the history.
    const QString chosen = ui.combo_coin->currentData().toString();
    const QSignalBlocker block(ui.combo_coin);
    ui.combo_coin->clear();
    ui.combo_coin->addItem(QStringLiteral("All coins"), QString());
    for (const QString& code : Account().Codes()) ui.combo_coin->addItem(code.toUpper(), code);
    const int i = ui.combo_coin->findData(chosen);
    ui.combo_coin->setCurrentIndex(i < 0 ? 0 : i);
}

void FormActivity::FormShow()
{
    FillCoins();
    // The newest lines each time the screen opens: what was just done is there.
    m_model->Reset(ui.combo_coin->currentData().toString());
    m_loading = false;
    LoadPage(PageRows);
    if (ui.tabs_activity->currentWidget() == ui.tab_rentals) LoadRentals();
    if (ui.tabs_activity->currentWidget() == ui.tab_earnings) LoadEarnings();
}

void FormActivity::combo_coinChange(int)
{
    // A pending export is dropped, since it was waiting for the earlier filter's pages.
    m_exportPath.clear();
    m_model->Reset(ui.combo_coin->currentData().toString());
    m_loading = false;
    LoadPage(PageRows);
}

void FormActivity::LoadMoreIfNeeded()
{
    // Skipped while a page is in flight, when no pages remain, or while the screen is hidden.
    if (m_loading || !m_model->HasMore() || !isVisible()) return;
    // Near the end: within two screenfuls of it, or the rows do not fill the view. Measured from the rows
    // themselves: the scroll bar's range follows new rows only later.
    const QTableView* table = ui.table_history;
    const int screenful = table->viewport()->height();
    // Pixels of rows below the visible area: rows 2400 tall, scrolled to 1000, view 500 gives 900,
    // which is within 1000, so a page loads; rows shorter than the view give a negative figure and
    // also load.
    const int below = table->verticalHeader()->length() - table->verticalScrollBar()->value() - screenful;
    if (below <= 2 * screenful) LoadPage(PageRows);
}

void FormActivity::LoadPage(int rows)
{
    if (!m_model->HasMore()) return;
    const bool sent = history::Fetch(QStringLiteral("history"), m_model->CoinFilter(), m_model->NextBefore(), rows,
                                     this, [this](const history::Page* page, const QString& error) {
                                         if (page) m_model->Append(*page);
                                         PageArrived(error);
                                     });
    // When no request was sent, m_loading stays false and no loading animation shows.
    if (!sent) return;
    m_loading = true;
    ShowLoading();
}

void FormActivity::PageArrived(const QString& error)
{
    m_loading = false;
    HideLoading();
    if (!error.isEmpty()) {
        // What was shown stays; the user may scroll again to retry.
        m_exportPath.clear();
        ShowMessage(error);
        return;
    }
    if (!m_exportPath.isEmpty()) {
        // During an export the remaining pages are read in larger ExportPageRows pages before the
        // file is written.
        if (m_model->HasMore()) {
            LoadPage(ExportPageRows);
            return;
        }
        // The path is cleared before ExportTo runs; with no pages left ExportTo writes at once.
        const QString path = m_exportPath;
        m_exportPath.clear();
        ExportTo(path);
        return;
    }
    // The rows may not fill the view yet.
    LoadMoreIfNeeded();
}

void FormActivity::btn_exportClick()
{
    // One dialog at a time; the QPointer turns null once WA_DeleteOnClose deletes the closed
    // dialog.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    const QString coin = m_model->CoinFilter();
    // With coin btc the name is ambervale-history-btc-<UTC date>.csv; with All coins the coin part
    // is left out.
    const QString name = QStringLiteral("ambervale-history%1-%2.csv")
                             .arg(coin.isEmpty() ? QString() : QLatin1Char('-') + coin)
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd")));
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    m_dialog = new QFileDialog(this, QStringLiteral("Export CSV"), QDir(dir).filePath(name),
                               QStringLiteral("CSV files (*.csv)"));
    m_dialog->setObjectName(QStringLiteral("dialog_export"));
    m_dialog->setAcceptMode(QFileDialog::AcceptSave);
    m_dialog->setDefaultSuffix(QStringLiteral("csv"));
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The chosen path reaches ExportTo only once the user accepts the dialog.
    connect(m_dialog, &QFileDialog::fileSelected, this, &FormActivity::ExportTo);
    m_dialog->open();
}

void FormActivity::ExportTo(const QString& path)
{
    if (path.isEmpty()) return;
    if (m_model->HasMore()) {
        // The file holds the whole filtered history, not only the rows scrolled to.
        m_exportPath = path;
        // With a page already in flight, PageArrived sees the stored path and goes on from there.
        if (!m_loading) LoadPage(ExportPageRows);
        return;
    }
    QString error;
    // The count is of all rows in the model, which by now holds the whole filtered history.
    if (history::SaveCsv(path, m_model->Items(), &error))
        ShowMessage(QStringLiteral("Exported %1 rows to %2").arg(m_model->Items().size()).arg(QDir::toNativeSeparators(path)));
    else
        ShowMessage(QStringLiteral("The file could not be written: ") + error);
}

// ---- rentals ----

void FormActivity::LoadRentals()
{
    // A null list means the fetch failed; the cards shown stay as they were.
    rentals::Fetch(this, [this](const rentals::List* list, const QString& error) {
        if (!list) {
            ShowMessage(error);
            return;
        }
        QLayout* layout = ui.RentalCardsLayout;
        // Removes every card and the previous spacer, deleting each card along with its layout
        // item.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        int open = 0;
        for (const rentals::Rental& r : list->rentals) {
            // Closed rentals get no card and do not count towards the empty notice.
            if (!r.open) continue;
            ++open;
            auto* card = new QFrame(ui.rental_cards);
            card->setObjectName(QStringLiteral("rental_card_%1").arg(r.id));
            card->setFrameShape(QFrame::StyledPanel);
            auto* lines = new QVBoxLayout(card);
            const QStringList texts = rentals::CardLines(r, list->time);
            static const char* const names[] = {"lab_principal", "lab_days_left", "lab_earned", "lab_end",
                                                "lab_returns"};
            // Each line gets the object name at its own index.
            for (int i = 0; i < texts.size(); ++i) lines->addWidget(PlainLabel(texts[i], card, QLatin1String(names[i])));
            // The card's accessible name joins its lines, so it is read as one entry.
            card->setAccessibleName(texts.join(QStringLiteral(", ")));
            layout->addWidget(card);
        }
        // The spacer keeps the cards at the top of the area.
        layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
        ui.lab_rentals_empty->setVisible(open == 0);
    });
}

// ---- earnings chart ----

void FormActivity::LoadEarnings()
{
    // The coin is fixed when the load starts, so every page request and the drawing use the same
    // coin.
    m_chartCoin = Account().CurrentCoin();
    m_earningLines.clear();
    m_chartPages = 0;
    // Increasing m_chartLoad starts a new generation; answers carrying an older number are
    // ignored.
    FetchEarnings(0, ++m_chartLoad);
}

void FormActivity::FetchEarnings(qint64 before, quint64 load)
{
    // The cutoff is 90 days before today's UTC date, matching the longest range the chart shows.
    const QDate cutoff = QDateTime::currentDateTimeUtc().date().addDays(-90);
    // A newer load supersedes this one's request, whose answer then never comes;
    // nothing is kept alive waiting for it.
    history::Fetch(QStringLiteral("history.chart"), m_chartCoin, before, ExportPageRows, this,
                   [this, load, cutoff](const history::Page* page, const QString& error) {
                       if (load != m_chartLoad) return; // another coin's or a later load took over
                       if (!page) {
                           ShowMessage(error);
                           // After a failure the lines gathered so far are still drawn.
                           DrawEarnings();
                           return;
                       }
                       m_earningLines.append(page->items);
                       // Lines come newest first, so the page's last line is its oldest; its first
                       // ten characters are read as yyyy-MM-dd and compared with the cutoff.
                       const bool old = !page->items.isEmpty() &&
                                        QDate::fromString(page->items.last().time.left(10),
                                                          QStringLiteral("yyyy-MM-dd")) < cutoff;
                       // m_chartPages is counted only when the other conditions hold; the first
                       // page leaves it at 1, and after the tenth page it reaches 10 and reading
                       // stops, so at most MaxChartPages pages are fetched.
                       if (page->next && !old && ++m_chartPages < MaxChartPages) {
                           FetchEarnings(*page->next, load);
                           return;
                       }
                       DrawEarnings();
                   });
}

void FormActivity::DrawEarnings()
{
    // Whichever radio is off, the 90-day range is used.
    const int days = ui.radio_30->isChecked() ? 30 : 90;
    // The last day shown: today, or a later day the service's clock has reached.
    QDate last = QDateTime::currentDateTimeUtc().date();
    if (!m_earningLines.isEmpty()) {
        const QDate newest = QDate::fromString(m_earningLines.first().time.left(10), QStringLiteral("yyyy-MM-dd"));
        // An unparsable newest date is ignored and today is kept.
        if (newest.isValid() && newest > last) last = newest;
    }
    const auto perDay = history::EarningsPerDay(m_earningLines, m_chartCoin, last, days);
    qint64 total = 0;
    for (const auto& day : perDay)
        if (__builtin_add_overflow(total, day.second, &total)) total = std::numeric_limits<qint64>::max();
    m_chart->Draw(m_chartCoin.toUpper(), perDay);
    ui.lab_earnings_total->setText(QStringLiteral("Credited in %1 days: %2 %3")
                                       .arg(days)
                                       .arg(history::ShownAmount(total), m_chartCoin.toUpper()));
}
