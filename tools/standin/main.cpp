// kobarin-standin: a local stand-in for the marketplace's item-search service (V3, JSON).
#include <httplib.h>

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <cstdio>
#include <iostream>
#include <memory>

#include "Catalogue.h"
#include "CategorySearch.h"
#include "ItemSearch.h"
#include "Options.h"

namespace {

// Builds a 32x32 JPEG of a single colour whose hue is the std::hash of the path mod 360. Within
// one run, the same path always gives the same colour.
std::string JpegFor(const std::string& path) {
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(static_cast<int>(std::hash<std::string>{}(path) % 360), 160, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // image plug-ins for the JPEGs
    standin::Options options;
    // Bad arguments print the usage text and exit with status 2.
    if (!standin::ParseOptions(argc, argv, options)) {
        standin::Usage();
        return 2;
    }
    standin::Catalogue catalogue(options.seed, options.genreSizes, options.maxItems, options.day,
                                 options.dayChanges);
    std::unique_ptr<httplib::Server> server;
    // A certificate selects HTTPS. A build without OpenSSL exits with status 2 instead of falling
    // back to plain HTTP.
    if (!options.cert.empty()) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        server = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
#else
        std::fprintf(stderr, "this stand-in is built without TLS: --cert is not available\n");
        return 2;
#endif
    } else {
        server = std::make_unique<httplib::Server>();
    }
    // The lambda captures search by reference, which is fine because search lives until main
    // returns.
    standin::ItemSearch search(options, catalogue);
    server->Get("/ShoppingWebService/V3/itemSearch",
                [&search](const httplib::Request& req, httplib::Response& res) {
                    search.handle(req, res);
                });
    standin::ServeCategorySearch(*server, options);
    server->Get(R"(/img/.*)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(JpegFor(req.path), "image/jpeg");
    });

    // Port 0 lets the system pick any free port. A failed bind to a given port maps to -1, so one
    // check covers both cases.
    const int port = options.port == 0
                         ? server->bind_to_any_port("127.0.0.1")
                         : (server->bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        std::cerr << "kobarin-standin: cannot listen on port " << options.port << "\n";
        return 1;
    }
    // Stdout is flushed so that a reading process sees the actual port before listen blocks.
    std::printf("listening on %s://127.0.0.1:%d\n", options.cert.empty() ? "http" : "https", port);
    std::fflush(stdout);
    return server->listen_after_bind() ? 0 : 1;
}
