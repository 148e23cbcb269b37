/*
 * Adds US-dollar values to a dashboard whose widgets already exist: a worth line under the current
 * coin's balance, a total line, and a value under each coin row's balance in the list. The
 * constructor finds those widgets by object name and rebuilds their layouts, skipping any it
 * cannot find. Refresh fetches a price table into m_prices, and Show turns balances into values
 * through CoinValue, which parses the account's amount text into units and prices them. An account
 * change refetches prices, while a change of current coin only redraws with the stored table.
 */
#include "WalletValue.h"

#include "AccountModel.h"
#include "CoinRows.h"
#include "Money.h"
#include "NumberText.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QWidget>

namespace {

// Plain text format keeps an amount from being read as rich text.
QLabel* ValueLabel(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Returns the account's amount of one kind for a coin as whole units, or nullopt when the account
// has no text for it or the text fails to parse, so a bad figure blanks its value instead of
// throwing out of Show.
std::optional<qint64> Units(AccountModel::Amount amount, const QString& code)
{
    const std::optional<QString> text = Account().FindAmountText(amount, code);
    if (!text) return std::nullopt;
    try {
        return numtext::ParseUnits(*text);
    } catch (const numtext::ConversionError&) {
        return std::nullopt;
    }
}

} // namespace

WalletValue::WalletValue(QWidget* dashboard) : QObject(dashboard), m_dashboard(dashboard)
{
    setObjectName(QStringLiteral("WalletValue"));
    // Without the balance label neither top label is created, and Show checks m_coin and m_total
    // before writing to them.
    if (auto* balance = dashboard->findChild<QLabel*>(QStringLiteral("lab_wall_coin"))) {
        QWidget* holder = balance->parentWidget();
        m_coin = ValueLabel(holder, QStringLiteral("lab_usd_coin"));
        m_coin->setAccessibleName(QStringLiteral("Value of the balance in US dollars"));
        m_total = ValueLabel(holder, QStringLiteral("lab_usd_total"));
        m_total->setAccessibleName(QStringLiteral("Total value in US dollars"));
        // Beside the balance in its grid, and the total on a row of its own below the figures.
        const auto grids = holder->findChildren<QGridLayout*>();
        for (QGridLayout* grid : grids) {
            const int index = grid->indexOf(balance);
            if (index < 0) continue;
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            // Under the figures, so the balance keeps the whole width of its row.
            Q_UNUSED(row);
            Q_UNUSED(rowSpan);
            // rowCount() is read again after m_coin is added, so the total lands one row below the
            // worth line, and a column span of -1 stretches it to the grid's right edge.
            grid->addWidget(m_coin, grid->rowCount(), column, 1, columnSpan);
            grid->addWidget(m_total, grid->rowCount(), 0, 1, -1);
            // Only the first grid holding the balance gets the labels.
            break;
        }
    }
    // Each row's value goes under its balance: side by side, a long balance and
    // its value cannot both be read in the list's width.
    auto* list = dashboard->findChild<QListWidget*>(QStringLiteral("ListBox1"));
    for (const QString& upper : CoinListCodes()) {
        const QString code = upper.toLower();
        auto* wallet = dashboard->findChild<QLabel*>(QStringLiteral("wall_") + code);
        if (!wallet || !wallet->parentWidget() || !wallet->parentWidget()->layout()) continue;
        // A row whose layout is not a box layout, or that does not hold the balance directly,
        // keeps no value label.
        auto* row = qobject_cast<QBoxLayout*>(wallet->parentWidget()->layout());
        const int at = row ? row->indexOf(wallet) : -1;
        if (at < 0) continue;
        QLabel* usd = ValueLabel(wallet->parentWidget(), QStringLiteral("usd_") + code);
        usd->setProperty("secondary", true);
        usd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Like the balance, cut rather than widen the window.
        usd->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The balance is taken out and put back at the same index inside a vertical pair with its
        // value, with stretch 1 so the pair takes the row's spare width.
        row->removeWidget(wallet);
        auto* figures = new QVBoxLayout;
        figures->setContentsMargins(0, 0, 0, 0);
        figures->setSpacing(0);
        figures->addWidget(wallet);
        figures->addWidget(usd);
        row->insertLayout(at, figures, 1);
        // Keyed by the lowercase code, which Show passes to CoinValue to find both the price and
        // the amount.
        m_rows.insert(code, usd);
        if (list) {
            // Room for both lines at whatever size the desktop's fonts are.
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem* item = list->item(i);
                if (list->itemWidget(item) != wallet->parentWidget()) continue;
                const QMargins m = row->contentsMargins();
                // Both lines' font heights plus the row's top and bottom margins, e.g. 16 + 14 + 4
                // + 4 = 38; the hint only ever grows.
                const int need = wallet->fontMetrics().height() + usd->fontMetrics().height() + m.top() + m.bottom();
                if (item->sizeHint().height() < need) item->setSizeHint(QSize(item->sizeHint().width(), need));
            }
        }
    }
    connect(&Account(), &AccountModel::AccountChanged, this, &WalletValue::Refresh);
    connect(&Account(), &AccountModel::CurrentCoinChanged, this, &WalletValue::Show);
}

void WalletValue::Refresh()
{
    // A null table means the fetch failed.
    prices::Fetch(this, [this](const prices::Table* table, const QString&) {
        // Without an answer the last values stay: the balances beside them carry on regardless.
        if (!table) return;
        m_prices = *table;
        Show();
    });
}

// Sums the wallet's value and, when withInvested is set, the invested amount's value; a missing
// price, amount, valuation or an overflowing sum gives nullopt, never a partial figure.
std::optional<prices::NanoUsd> WalletValue::CoinValue(const QString& code, bool withInvested) const
{
    if (!m_prices || !m_prices->usd.contains(code)) return std::nullopt;
    const prices::NanoUsd price = m_prices->usd.value(code);
    const std::optional<qint64> wallet = Units(AccountModel::Amount::Wallet, code);
    if (!wallet) return std::nullopt;
    std::optional<prices::NanoUsd> value = prices::Value(*wallet, price);
    // Also returns here when the wallet valuation itself failed.
    if (!value || !withInvested) return value;
    const std::optional<qint64> invested = Units(AccountModel::Amount::Invested, code);
    if (!invested) return std::nullopt;
    const std::optional<prices::NanoUsd> more = prices::Value(*invested, price);
    if (!more) return std::nullopt;
    try {
        return money::Add(*value, *more);
    } catch (const money::Overflow&) {
        return std::nullopt;
    }
}

std::optional<prices::NanoUsd> WalletValue::Total() const
{
    // No total before the first price table or before the account has a snapshot.
    if (!m_prices || !Account().HasSnapshot()) return std::nullopt;
    prices::NanoUsd total = 0;
    // Each coin exact to the billionth, summed, then cut once when shown.
    for (const QString& code : Account().Codes()) {
        if (!m_prices->usd.contains(code)) continue; // a coin without a price adds nothing it can be valued at
        const std::optional<prices::NanoUsd> v = CoinValue(code, true);
        // One coin that has a price but cannot be valued blanks the whole total instead of showing
        // an understated sum.
        if (!v) return std::nullopt;
        try {
            total = money::Add(total, *v);
        } catch (const money::Overflow&) {
            return std::nullopt;
        }
    }
    return total;
}

void WalletValue::Show()
{
    // Nothing is written until a first price table has arrived.
    if (!m_prices) return;
    auto text = [](const std::optional<prices::NanoUsd>& v) {
        // A missing value becomes an empty string, so its label is cleared.
        return v ? Account().Shown(prices::UsdText(*v)) : QString();
    };
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) it.value()->setText(text(CoinValue(it.key(), false)));
    if (m_coin) {
        const QString value = text(CoinValue(Account().CurrentCoin(), false));
        // The "Worth " prefix is added only to a value, leaving the label empty when there is
        // none.
        m_coin->setText(value.isEmpty() ? value : QStringLiteral("Worth ") + value);
    }
    if (m_total) {
        const std::optional<prices::NanoUsd> total = Total();
        m_total->setText(total ? QStringLiteral("Total value: ") + Account().Shown(prices::UsdText(*total)) : QString());
    }
}
