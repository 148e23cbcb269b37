/*
 * Sends each HTTP request through a channel made by the network module, or holds it in a queue
 * until that module has loaded. Post and Get route the outcome either to the
 * RequestCompleted/RequestError signals or to a caller's answer, which can be tied to a context
 * object that must still exist when the outcome arrives. Send dispatches at once or appends to
 * m_waiting, and SendWaiting drains that queue in order when loading ends. If loading failed,
 * SendWaiting fails each waiting request with the load error. Dispatch makes the channel on first
 * use, and reply bodies are decoded by their declared charset.
 */
#include "HttpClient.h"
#include "AppState.h"

#include "Transport.h"

#include <QPointer>
#include <QStringDecoder>
#include <algorithm>
#include <utility>

HttpClient::HttpClient(const QString& name, const Options& options, QObject* parent)
    : QObject(parent), m_options(options)
{
    setObjectName(name);
}

HttpClient::~HttpClient() = default;

int HttpClient::DeadlineMs() const
{
    // The deadline is the sum of the three time-outs: with the defaults of 60000 each, an exchange
    // may last at most 180000 ms.
    return m_options.connectTimeoutMs + m_options.sendTimeoutMs + m_options.responseTimeoutMs;
}

QUrl HttpClient::SecureTarget(const QUrl& url, const FormFields& fields)
{
    const AppState& st = State();
    // Only a plain "http" URL under the fallback setting can be rewritten; any other URL is
    // returned as given.
    if (!st.SchemeFallback || url.scheme() != QLatin1String("http")) return url;
    // A field named "s" or "pass" marks the request as carrying credentials, and only then is the
    // scheme replaced, keeping host, path and query.
    const bool secret = std::any_of(fields.begin(), fields.end(), [](const auto& f) {
        return f.first == QLatin1String("s") || f.first == QLatin1String("pass");
    });
    if (!secret) return url;
    QUrl target = url;
    target.setScheme(st.SecureScheme());
    return target;
}

void HttpClient::Post(const QUrl& url, const FormFields& fields)
{
    // With no context the outcome always reaches Deliver, and so exactly one of the two signals.
    Post(url, fields, nullptr, [this](const Outcome& outcome) { Deliver(outcome); });
}

void HttpClient::Get(const QUrl& url)
{
    Get(url, nullptr, [this](const Outcome& outcome) { Deliver(outcome); });
}

void HttpClient::Post(const QUrl& url, const FormFields& fields, QObject* context, Answer answer)
{
    // The body is built from the fields unchanged; only the URL passes through SecureTarget.
    const QByteArray body = form::Encode(fields);
    Send(SecureTarget(url, fields), &body, context, std::move(answer));
}

void HttpClient::Get(const QUrl& url, QObject* context, Answer answer)
{
    Send(url, nullptr, context, std::move(answer));
}

void HttpClient::Send(const QUrl& url, const QByteArray* formBody, QObject* context, Answer answer)
{
    // bound records whether a context was given at all, because a null QPointer cannot tell "never
    // given" from "destroyed"; without it every unbound answer would be dropped.
    const bool bound = context != nullptr;
    const QPointer<QObject> target = context;
    Pending request{url, formBody ? std::optional<QByteArray>(*formBody) : std::nullopt,
                    [bound, target, answer = std::move(answer)](const Outcome& outcome) {
                        // The one who asked has gone (a screen torn down): nobody is left to show it to.
                        if (bound && !target) return;
                        answer(outcome);
                    }};
    // A request goes out directly only when the module is loaded and nothing is queued, so it
    // cannot overtake requests still waiting.
    if (transport::Loaded() && m_waiting.isEmpty()) {
        Dispatch(request);
        return;
    }
    // Before the network module is in (the first moments of the program): the
    // request waits, in order, and goes out as soon as it is.
    const bool first = m_waiting.isEmpty();
    m_waiting.append(std::move(request));
    // Only the request that starts an empty queue registers the callback; later ones join the same
    // queue and go out with it.
    if (first) transport::WhenLoaded(this, [this] { SendWaiting(); });
}

void HttpClient::SendWaiting()
{
    // The queue is swapped out before the loop, so m_waiting is already empty while the answers
    // run.
    const QList<Pending> waiting = std::exchange(m_waiting, {});
    // Each request is a copy, because Dispatch moves the answer out of it.
    for (Pending request : waiting) {
        if (transport::Loaded()) {
            Dispatch(request);
        } else {
            Outcome failed;
            failed.description =
                QStringLiteral("the network module could not be loaded: %1").arg(transport::LoadError());
            request.answer(failed);
        }
    }
}

void HttpClient::Dispatch(Pending& request)
{
    // The channel is made once, with this as parent, and reused for every later request.
    if (!m_channel) m_channel = transport::Loaded()->MakeChannel(m_options, this);
    // The reply becomes an Outcome: the body is decoded only on success, and only the description
    // is kept on failure.
    m_channel->Send(request.url, request.formBody ? &*request.formBody : nullptr, DeadlineMs(),
                    [answer = std::move(request.answer)](const transport::Reply& reply) {
                        Outcome outcome;
                        outcome.ok = reply.ok;
                        if (reply.ok)
                            outcome.body = DecodeBody(reply.body, reply.contentType);
                        else
                            outcome.description = reply.description;
                        answer(outcome);
                    });
}

void HttpClient::Deliver(const Outcome& outcome)
{
    if (outcome.ok)
        emit RequestCompleted(outcome.body);
    else
        emit RequestError(outcome.description);
}

QString HttpClient::DecodeBody(const QByteArray& body, const QByteArray& contentType)
{
    QByteArray charset;
    // Parameters are split on ';' and the name is matched case-insensitively, so with several
    // charsets the last wins; `text/html; Charset="ISO-8859-1"` yields ISO-8859-1 once the quotes
    // are stripped.
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            charset = p.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    const QByteArray lower = charset.toLower();
    // A missing charset, or utf-8/utf8 in any case, goes straight to UTF-8.
    if (!charset.isEmpty() && lower != "utf-8" && lower != "utf8") {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) return decoder.decode(body);
        // An unknown charset: UTF-8 keeps every ASCII character and loses nothing else silently.
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    return utf8.decode(body);
}
