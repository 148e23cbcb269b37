/*
 * Reads the service's transaction-history pages, checks every field of them, and turns them into
 * rows for a table and for a CSV export. Fetch posts the fields Request builds from the login and
 * pass hash held in AppState, and the reply body goes through ParsedAnswer to ParsePage, which
 * returns a Page or throws ReplyError. HistoryModel holds the accepted items: Reset begins a
 * listing, optionally for one coin, and each Append adds the next page's items, keeping ids
 * strictly falling from row to row. EarningsPerDay sums one coin's earnings into a fixed run of
 * days, and Csv and SaveCsv write items out with quoting and with formula-like details made inert.
 */
#include "History.h"

#include "AppState.h"
#include "Digest.h"
#include "DisplayText.h"
#include "NumberText.h"
#include "ServiceClient.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>
#include <limits>

namespace history {

namespace {

// JSON numbers are doubles: ids past 2^53 cannot be told apart.
constexpr double MaxExactId = 9007199254740992.0;

// Every parse failure raises ReplyError with this prefix, so a caller meets one kind of error
// whatever the cause.
[[noreturn]] void Refuse(const QString& why)
{
    throw ReplyError(QStringLiteral("The history could not be read: ") + why);
}

// Accepts only whole numbers from 1 to 2^53, which keeps the conversion to qint64 exact. NaN fails
// the negated range test, and 3.5 fails the floor test.
qint64 Id(const QJsonValue& v, const QString& what)
{
    if (!v.isDouble()) Refuse(what + QStringLiteral(" is not a number"));
    const double d = v.toDouble();
    if (!(d >= 1 && d <= MaxExactId) || std::floor(d) != d) Refuse(what + QStringLiteral(" is not an id"));
    return qint64(d);
}

// index is zero-based, and the message shows it plus one.
QString Text(const QJsonObject& o, const char* name, int index)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString())
        Refuse(QStringLiteral("item %1 has no text \"%2\"").arg(index + 1).arg(QLatin1String(name)));
    return v.toString();
}

// "-0.50000000": a sign, at most ten whole digits, "." and exactly eight decimals.
qint64 Amount(const QString& text, const char* name, int index)
{
    static const QRegularExpression form(QStringLiteral("^(-?)([0-9]{1,10})\\.([0-9]{8})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) Refuse(QStringLiteral("item %1 has no amount in \"%2\"").arg(index + 1).arg(QLatin1String(name)));
    // Example: "-0.50000000" captures "-", "0" and "50000000", giving 50,000,000 units, which are
    // then negated to -50,000,000. Ten whole digits top out just under 10^18 units, below qint64's
    // limit, so this sum cannot overflow.
    const qint64 units = m.captured(2).toLongLong() * 100'000'000 + m.captured(3).toLongLong();
    return m.captured(1).isEmpty() ? units : -units;
}

} // namespace

// These are the only kind values ParsePage accepts, and KindCaption has a caption for each.
const QStringList& Kinds()
{
    static const QStringList kinds{"deposit",  "withdraw", "invest",        "earning",    "return",    "swap_out",
                                   "swap_in",  "faucet",   "referral",      "lottery_stake", "lottery_win"};
    return kinds;
}

const QStringList& Statuses()
{
    // These are the only status values ParsePage accepts.
    static const QStringList statuses{"done", "pending", "sent", "failed"};
    return statuses;
}

// before is the id the page was asked to lie below, with 0 or less meaning from the newest. An
// empty coin accepts items of any coin.
Page ParsePage(const QString& body, const QString& coin, qint64 before)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // The service refuses with a plain text; anything else is no page.
        const QString said = body.trimmed();
        // A body that is not JSON and does not look like broken JSON is taken as the service's
        // plain refusal and shown, cut to 300 characters. A body starting with { or [ that failed
        // to parse is refused as no page.
        if (!said.isEmpty() && !said.startsWith(QLatin1Char('{')) && !said.startsWith(QLatin1Char('[')))
            throw ReplyError(display::Elide(said, 300));
        Refuse(QStringLiteral("the reply is not a page"));
    }
    const QJsonObject root = doc.object();
    const QJsonValue itemsValue = root.value(QLatin1String("items"));
    if (!itemsValue.isArray()) Refuse(QStringLiteral("the reply has no item list"));
    const QJsonArray items = itemsValue.toArray();
    if (items.size() > MaxPageItems) Refuse(QStringLiteral("the page has %1 items").arg(items.size()));

    static const QRegularExpression coinForm(QStringLiteral("^[a-z0-9]{1,12}$"));
    static const QRegularExpression timeForm(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    Page page;
    page.items.reserve(items.size());
    // below starts at before, so the first item must lie below the id asked for and each later
    // item below the one ahead of it. With before 100, ids 99 then 97 pass; 100, or 99 then 99, is
    // refused.
    qint64 below = before > 0 ? before : std::numeric_limits<qint64>::max();
    for (int i = 0; i < items.size(); ++i) {
        if (!items[i].isObject()) Refuse(QStringLiteral("item %1 is not an object").arg(i + 1));
        const QJsonObject o = items[i].toObject();
        Item item;
        item.id = Id(o.value(QLatin1String("id")), QStringLiteral("the id of item %1").arg(i + 1));
        if (item.id >= below) Refuse(QStringLiteral("item %1 is out of order").arg(i + 1));
        below = item.id;
        item.time = Text(o, "time", i);
        // The pattern fixes the layout. QDateTime then rejects values the pattern lets through,
        // such as month 13 or hour 25.
        if (!timeForm.match(item.time).hasMatch() ||
            !QDateTime::fromString(item.time, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
            Refuse(QStringLiteral("item %1 has no valid time").arg(i + 1));
        item.kind = Text(o, "kind", i);
        if (!Kinds().contains(item.kind)) Refuse(QStringLiteral("item %1 has an unknown kind").arg(i + 1));
        item.coin = Text(o, "coin", i);
        if (!coinForm.match(item.coin).hasMatch()) Refuse(QStringLiteral("item %1 has no valid coin").arg(i + 1));
        // When a coin was asked for, one item of any other coin refuses the whole page rather than
        // being skipped.
        if (!coin.isEmpty() && item.coin != coin)
            Refuse(QStringLiteral("item %1 is of another coin than asked for").arg(i + 1));
        item.amount = Amount(Text(o, "amount", i), "amount", i);
        item.fee = Amount(Text(o, "fee", i), "fee", i);
        item.status = Text(o, "status", i);
        if (!Statuses().contains(item.status)) Refuse(QStringLiteral("item %1 has an unknown status").arg(i + 1));
        // detail may be absent, null or a string. Absent and null leave it empty; anything else is
        // refused.
        const QJsonValue detail = o.value(QLatin1String("detail"));
        if (detail.isString())
            item.detail = detail.toString();
        else if (!detail.isNull() && !detail.isUndefined())
            Refuse(QStringLiteral("item %1 has a detail that is not a text").arg(i + 1));
        if (item.detail.size() > MaxDetailChars) Refuse(QStringLiteral("item %1 has an overlong detail").arg(i + 1));
        page.items.append(item);
    }
    const QJsonValue next = root.value(QLatin1String("next"));
    // A null next marks the last page. A missing key is refused rather than read as the end.
    if (next.isNull()) {
        page.next.reset();
    } else if (next.isUndefined()) {
        Refuse(QStringLiteral("the reply does not say whether more follows"));
    } else {
        page.next = Id(next, QStringLiteral("the next page"));
        // A next page must lie below what this one showed, or paging would never end.
        if (page.items.isEmpty() || *page.next > page.items.last().id)
            Refuse(QStringLiteral("the next page is not below this one"));
    }
    return page;
}

// Fields go in a fixed order. coin, before and limit are added only when non-empty or positive,
// and digest::Gen_New_Session is called anew for each request to give the session field.
FormFields Request(const QString& login, const QString& pass, const QString& token, const QString& coin,
                   qint64 before, int limit)
{
    FormFields f{{"a", "history"}, {"s", login}, {"pass", pass}};
    if (!coin.isEmpty()) f.append({"coin", coin});
    if (before > 0) f.append({"before", QString::number(before)});
    if (limit > 0) f.append({"limit", QString::number(limit)});
    f.append({"session", token});
    return f;
}

// Returns false without sending when no ServiceClient instance exists, and otherwise returns
// Post's result. The parser lambda captures coin and before by value, so the reply is checked
// against what this request asked for.
bool Fetch(const QString& action, const QString& coin, qint64 before, int limit, QObject* context, PageAnswer done)
{
    ServiceClient* service = ServiceClient::Instance();
    if (!service) return false;
    const AppState& st = State();
    return service->Post(
        action, ServiceClient::Channel::Account, st.SecureApiUrl(),
        Request(st.UserLogin, st.PassHash, digest::Gen_New_Session(), coin, before, limit), context,
        ParsedAnswer(
            QStringLiteral("The history"), [coin, before](const QString& body) { return ParsePage(body, coin, before); },
            done),
        ServiceClient::Overlap::Supersede);
}

QString ShownAmount(qint64 units)
{
    return numtext::FixedUnits(units);
}

// Any comma in the text from FixedUnits becomes a point for the export.
QString FileAmount(qint64 units)
{
    QString s = numtext::FixedUnits(units);
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    return s;
}

// A kind missing from the table is shown as its raw value. The same holds for StatusCaption.
QString KindCaption(const QString& kind)
{
    static const QHash<QString, QString> captions{
        {"deposit", "Deposit"},         {"withdraw", "Withdrawal"}, {"invest", "Rental"},
        {"earning", "Earnings"},        {"return", "Rental return"}, {"swap_out", "Swap (out)"},
        {"swap_in", "Swap (in)"},       {"faucet", "Faucet"},       {"referral", "Referral"},
        {"lottery_stake", "Lottery ticket"}, {"lottery_win", "Lottery win"}};
    return captions.value(kind, kind);
}

QString StatusCaption(const QString& status)
{
    static const QHash<QString, QString> captions{
        {"done", "Done"}, {"pending", "Pending"}, {"sent", "Sent"}, {"failed", "Failed"}};
    return captions.value(status, status);
}

// Returns exactly days entries, oldest first and ending at lastDay, each 0 until an earning of
// coin falls on it. days of 7 makes the first entry lastDay minus 6. Nothing is returned when days
// is 0 or less or lastDay is invalid, and items outside the window are skipped.
QList<QPair<QDate, qint64>> EarningsPerDay(const QList<Item>& items, const QString& coin, const QDate& lastDay,
                                           int days)
{
    QList<QPair<QDate, qint64>> out;
    if (days <= 0 || !lastDay.isValid()) return out;
    const QDate first = lastDay.addDays(1 - days);
    for (int i = 0; i < days; ++i) out.append({first.addDays(i), 0});
    for (const Item& it : items) {
        if (it.kind != QLatin1String("earning") || it.coin != coin) continue;
        // The first ten characters of time are the date part that ParsePage has already checked.
        const QDate day = QDate::fromString(it.time.left(10), QStringLiteral("yyyy-MM-dd"));
        const qint64 index = first.daysTo(day);
        // A hostile page cannot wrap a day's sum around: it stops at the limit.
        if (index >= 0 && index < days && __builtin_add_overflow(out[index].second, it.amount, &out[index].second))
            out[index].second = it.amount > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return out;
}

namespace {

// Quotes a field only when it holds a comma, a double quote, CR or LF, doubling any inner quotes.
// Example: 5 "x", y becomes "5 ""x"", y".
QByteArray Field(QString text)
{
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\r')) ||
        text.contains(QLatin1Char('\n'))) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text.toUtf8();
}

// A leading =, +, -, @, tab or CR could make a spreadsheet read the cell as a formula, so an
// apostrophe in front keeps it text. Csv passes only the detail column through this.
QString Inert(const QString& text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.front())) return QLatin1Char('\'') + text;
    return text;
}

} // namespace

QByteArray Csv(const QList<Item>& items)
{
    // The header's names and order must match the fields built below. Every line ends in CRLF.
    QByteArray out = "id,date,kind,coin,amount,fee,status,detail\r\n";
    for (const Item& it : items) {
        // The id is written unquoted, and the coin is uppercased as the table shows it.
        const QList<QByteArray> fields{QByteArray::number(it.id), Field(it.time),       Field(it.kind),
                                       Field(it.coin.toUpper()),  Field(FileAmount(it.amount)),
                                       Field(FileAmount(it.fee)), Field(it.status),     Field(Inert(it.detail))};
        out += fields.join(',');
        out += "\r\n";
    }
    return out;
}

bool SaveCsv(const QString& path, const QList<Item>& items, QString* error)
{
    // QSaveFile writes to a temporary file and replaces path only on commit. A failed save
    // therefore leaves any existing file at path unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    const QByteArray bytes = Csv(items);
    // A short write also counts as failure. cancelWriting then discards the temporary file.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace history

// ---- the table model ----

HistoryModel::HistoryModel(QObject* parent) : QAbstractTableModel(parent) {}

// A flat table: only the invisible root has rows.
int HistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    // An invalid index or a row past m_items gives an empty QVariant.
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const history::Item& it = m_items.at(index.row());
    // A screen reader says something for an empty cell rather than nothing.
    if (role == Qt::AccessibleTextRole && index.column() == Detail && it.detail.isEmpty()) return QStringLiteral("No detail");
    // Screen readers get the same text as the display role, apart from the empty-detail case
    // above.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case Date:
            return it.time;
        case Kind:
            return history::KindCaption(it.kind);
        case Coin:
            return it.coin.toUpper();
        case Amount:
            return history::ShownAmount(it.amount);
        case Fee:
            return history::ShownAmount(it.fee);
        case Status:
            return history::StatusCaption(it.status);
        case Detail:
            return it.detail;
        }
    } else if (role == Qt::TextAlignmentRole && (index.column() == Amount || index.column() == Fee)) {
        return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    // The names must stay in column order. The section check keeps a section outside ColumnCount
    // from indexing past the array.
    static const char* const names[] = {"Date (UTC)", "Kind", "Coin", "Amount", "Fee", "Status", "Detail"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

// Starts over: it empties the rows, sets the coin filter, and clears next and the started flag.
// Doing this inside a model reset makes attached views drop all their rows at once.
void HistoryModel::Reset(const QString& coin)
{
    beginResetModel();
    m_items.clear();
    m_coin = coin;
    m_next.reset();
    m_started = false;
    endResetModel();
}

void HistoryModel::Append(const history::Page& page)
{
    QList<history::Item> fresh;
    // Only items below the last held id are new. With no rows yet, every id qualifies.
    const qint64 below = m_items.isEmpty() ? std::numeric_limits<qint64>::max() : m_items.last().id;
    for (const history::Item& it : page.items)
        if (it.id < below && (m_coin.isEmpty() || it.coin == m_coin)) fresh.append(it);
    // started and next are updated even when the page adds nothing, so paging state follows the
    // latest page.
    m_started = true;
    m_next = page.next;
    // Returns before beginInsertRows because an empty page would give an insert range whose last
    // row lies before its first.
    if (fresh.isEmpty()) return;
    beginInsertRows({}, int(m_items.size()), int(m_items.size() + fresh.size() - 1));
    m_items.append(fresh);
    endInsertRows();
}
