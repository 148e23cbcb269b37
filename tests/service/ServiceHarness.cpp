// The harness's HTTPS and plain-HTTP clients (Boost.Beast over Asio with
// OpenSSL), built once into the test-support library.
#include "ServiceHarness.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace svc {

namespace net = boost::asio;
namespace http = boost::beast::http;

// Connection holds one TLS stream to the service across requests: request() connects lazily,
// exchange() keeps the stream while the service allows keep-alive, and any failure drops it so the
// next call connects afresh.
struct Client::Connection {
    Connection(int port, const QString& caFile, std::string source)
        : port(port), source(std::move(source)), ctx(net::ssl::context::tls_client)
    {
        boost::system::error_code ec;
        ctx.load_verify_file(caFile.toStdString(), ec); // a missing CA fails every handshake instead
        ctx.set_verify_mode(net::ssl::verify_peer);
    }

    Response request(http::verb verb, const std::string& target, const std::string& body)
    {
        // At most two attempts: the first may reuse a stale stream, the second always connects
        // anew, and a second exception yields a default Response.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (!stream) connect();
                return exchange(verb, target, body);
            } catch (const std::exception&) {
                stream.reset(); // the service may have closed an idle connection: one fresh try
                if (attempt == 1) return Response{};
            }
        }
        return Response{};
    }

    void connect()
    {
        stream.emplace(ioc, ctx);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(stream->native_handle()), "127.0.0.1");
        auto& tcp = boost::beast::get_lowest_layer(*stream);
        // This 30-second deadline covers connect and handshake; exchange() sets its own 60 seconds
        // for each request and response.
        tcp.expires_after(std::chrono::seconds(30));
        if (!source.empty()) {
            tcp.socket().open(net::ip::tcp::v4());
            tcp.socket().bind(net::ip::tcp::endpoint(net::ip::make_address(source), 0));
        }
        tcp.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        stream->handshake(net::ssl::stream_base::client);
    }

    Response exchange(http::verb verb, const std::string& target, const std::string& body)
    {
        // Version 11 is HTTP/1.1, whose connections stay open by default.
        http::request<http::string_body> req(verb, target, 11);
        req.set(http::field::host, "127.0.0.1");
        if (verb == http::verb::post) req.set(http::field::content_type, form::ContentType);
        req.body() = body;
        req.prepare_payload();
        boost::beast::get_lowest_layer(*stream).expires_after(std::chrono::seconds(60));
        http::write(*stream, req);
        http::response<http::string_body> res;
        // The buffer is a member, so bytes read past this response are kept for the next read on
        // the same stream.
        http::read(*stream, buffer, res);
        // A response that asks to close drops the stream, so the next request connects again
        // instead of spending its retry on a closed socket.
        if (!res.keep_alive()) stream.reset();
        // Any HTTP status counts as an answer here; only transport errors end in a default
        // Response.
        return Response{static_cast<int>(res.result_int()), res.body(), true};
    }

    int port;
    std::string source;
    net::io_context ioc;
    net::ssl::context ctx;
    std::optional<boost::beast::ssl_stream<boost::beast::tcp_stream>> stream;
    boost::beast::flat_buffer buffer;
};

Client::Client(int port, const QString& caFile, std::string source)
    : m_connection(std::make_unique<Connection>(port, caFile, std::move(source)))
{
}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Response Client::post(const FormFields& fields, const char* target)
{
    return m_connection->request(http::verb::post, target, form::Encode(fields).toStdString());
}

Response Client::postRaw(const std::string& body, const char* target)
{
    return m_connection->request(http::verb::post, target, body);
}

Response Client::get(const std::string& target)
{
    return m_connection->request(http::verb::get, target, {});
}

QString Service::Binary()
{
    return QStringLiteral(AMBERVALE_SERVICE_BINARY);
}

// One unencrypted connection per call, without retry; any exception gives a default Response.
Response PlainGet(int port, const std::string& target)
{
    try {
        net::io_context ioc;
        boost::beast::tcp_stream stream(ioc);
        stream.expires_after(std::chrono::seconds(30));
        stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        http::request<http::empty_body> req(http::verb::get, target, 11);
        req.set(http::field::host, "127.0.0.1");
        http::write(stream, req);
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        return Response{static_cast<int>(res.result_int()), res.body(), true};
    } catch (const std::exception&) {
        return Response{};
    }
}

} // namespace svc
