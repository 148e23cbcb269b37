/*
 * Turns the service's "prices" reply into a table of dollar prices held as billionths, computes
 * the dollar value of a holding and its display text, and sends the request. Parse checks the
 * whole reply before returning anything, using ParsePrice for each coin's entry. Fetch wraps Parse
 * in ParsedAnswer, so the caller gets either a table or an error text.
 */
#include "Prices.h"

#include "AppState.h"
#include "Digest.h"
#include "DisplayText.h"
#include "ServiceClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include "Money.h"

namespace prices {

std::optional<NanoUsd> ParsePrice(const QString& text)
{
    // At most nine whole digits and nine decimals, so the largest price, 999999999.999999999, is
    // about 10^18 billionths and still fits a qint64.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})(?:\\.([0-9]{1,9}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // The decimals are padded on the right to nine digits: "60000.5" gives 60000 * 10^9 +
    // 500000000. A price with no fraction pads the empty capture to zero.
    const QString decimals = m.captured(2).leftJustified(9, QLatin1Char('0'));
    return m.captured(1).toLongLong() * NanoPerUsd + decimals.toLongLong();
}

Table Parse(const QString& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        const QString said = body.trimmed();
        // A body that is neither JSON nor JSON-like is taken as the service's own refusal and
        // shown, cut to 300 characters; an empty or JSON-looking body gets the generic message.
        if (!said.isEmpty() && !said.startsWith(QLatin1Char('{')) && !said.startsWith(QLatin1Char('[')))
            throw ReplyError(display::Elide(said, 300));
        throw ReplyError(QStringLiteral("The prices could not be read: the reply is not a price table"));
    }
    const QJsonValue usd = doc.object().value(QLatin1String("usd"));
    if (!usd.isObject()) throw ReplyError(QStringLiteral("The prices could not be read: no dollar prices"));
    const QJsonObject list = usd.toObject();
    // The coin count is checked before any entry is read.
    if (list.size() > MaxCoins) throw ReplyError(QStringLiteral("The prices could not be read: too many coins"));
    static const QRegularExpression coinForm(QStringLiteral("^[a-z0-9]{1,12}$"));
    Table t;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!coinForm.match(it.key()).hasMatch())
            throw ReplyError(QStringLiteral("The prices could not be read: a coin code is not valid"));
        // A price given as a JSON number rather than a text is refused, just like a malformed
        // text.
        const std::optional<NanoUsd> price = it.value().isString() ? ParsePrice(it.value().toString()) : std::nullopt;
        if (!price)
            throw ReplyError(QStringLiteral("The prices could not be read: the price of %1 is not a price")
                                 .arg(it.key().toUpper()));
        t.usd.insert(it.key(), *price);
    }
    const QJsonValue time = doc.object().value(QLatin1String("time"));
    // The time is optional: a missing or non-string value leaves it empty, and a long one is cut
    // to 40 characters.
    if (time.isString()) t.time = display::Elide(time.toString(), 40);
    return t;
}

std::optional<NanoUsd> Value(qint64 amountUnits, NanoUsd price)
{
    // Negative inputs give no value. Otherwise the product amount x price is divided by
    // money::Unit, and nullopt comes back when the result does not fit.
    if (amountUnits < 0 || price < 0) return std::nullopt;
    return money::CheckedMulDiv(amountUnits, price, money::Unit);
}

QString UsdText(NanoUsd value)
{
    const bool negative = value < 0;
    // Dividing by 10^7 turns billionths into cents, cut toward zero for either sign: 1234567890
    // gives 123 cents, shown as "1,23 USD". Half a cent below zero gives 0 cents and no minus
    // sign.
    const qint64 cents = (negative ? -(value / 10'000'000) : value / 10'000'000);
    return QStringLiteral("%1%2,%3 USD")
        .arg(negative && cents ? QStringLiteral("-") : QString())
        .arg(cents / 100)
        .arg(cents % 100, 2, 10, QLatin1Char('0'));
}

bool Fetch(QObject* context, TableAnswer done)
{
    ServiceClient* service = ServiceClient::Instance();
    // Without a service instance Fetch returns false and done is never called.
    if (!service) return false;
    // The dollar figures sit beside the balances: they never follow the
    // settings' fallback to plain HTTP, where anyone on the way could rewrite them.
    return service->Post(
        QStringLiteral("prices"), ServiceClient::Channel::Account, State().SecureApiUrl(),
        FormFields{{"a", "prices"}, {"session", digest::Gen_New_Session()}}, context,
        ParsedAnswer(QStringLiteral("The prices"), [](const QString& body) { return Parse(body); }, done),
        ServiceClient::Overlap::Supersede);
}

} // namespace prices
