#pragma once
// The account's side requests (history, prices, rentals) take a reply whole
// or not at all: one error type for a refused reply, one answer handler that
// reads the body and says what could not be loaded or read.
#include <QString>
#include <stdexcept>
#include <utility>

// A reply that is not what was asked for; message() is the user-facing
// reason. Nothing of such a reply is taken.
class ReplyError : public std::runtime_error {
public:
    // Kept as given: what() is a C string and would end a service's text at its
    // first NUL (a refusal starting with one read as no reason at all).
    explicit ReplyError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// An answer handler for a request: parse(body) reads the reply (throwing
// ReplyError when it cannot), then done(&value, {}) — or done(nullptr, why),
// why naming `what` ("The prices") when the request itself failed.
template <class Parse, class Done>
auto ParsedAnswer(const QString& what, Parse parse, Done done)
{
    return [what, parse = std::move(parse), done = std::move(done)](const auto& outcome) {
        if (!outcome.ok) {
            done(nullptr, what + QStringLiteral(" could not be loaded: ") + outcome.description);
            return;
        }
        try {
            const auto value = parse(outcome.body);
            done(&value, QString());
        } catch (const ReplyError& e) {
            done(nullptr, e.message());
        }
    };
}
