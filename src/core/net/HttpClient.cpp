/*
 * Performs one blocking libcurl GET per call into an HttpResponse. The body and any Retry-After
 * value arrive through callbacks, and the progress callback polls the StopFlag. A transport error
 * becomes a failed Result, while every HTTP status, error statuses included, comes back as a
 * successful one.
 */
#include "net/HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "StopFlag.h"

namespace kobarin {
namespace {

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* userData) {
    static_cast<QByteArray*>(userData)->append(data, static_cast<qsizetype>(size * count));
    // Returning less than size * count makes libcurl end the transfer with an error, so every byte
    // is claimed.
    return size * count;
}

std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* userData) {
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    const QByteArray name = "retry-after:";
    // The header name is matched case-insensitively. A value that is not a whole number, such as a
    // date, fails toInt and leaves -1.
    if (line.toLower().startsWith(name)) {
        bool ok = false;
        const int seconds = line.mid(name.size()).trimmed().toInt(&ok);
        if (ok && seconds >= 0) {
            static_cast<HttpResponse*>(userData)->retryAfterSeconds = seconds;
        }
    }
    return size * count;
}

int CheckStop(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl abort the transfer, and curl_easy_perform then reports an
    // error.
    return static_cast<const StopFlag*>(userData)->isSet() ? 1 : 0;
}

}  // namespace

HttpClient::HttpClient() {
    static std::once_flag once;
    // call_once runs curl_global_init once for the process, however many clients are built and on
    // whichever threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse> HttpClient::get(const std::string& url, const std::string& userAgent,
                                     const StopFlag& stop) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return Result<HttpResponse>::fail(QStringLiteral("curl_easy_init failed"));
    }
    HttpResponse response;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeoutSeconds));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallSeconds));
    // An empty string asks for every encoding libcurl supports, and the body is decoded before
    // AppendBody sees it.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
    // libcurl calls the transfer-info callback only when progress is on, so without this the stop
    // flag would never be checked.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CheckStop);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<StopFlag*>(&stop));
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        return Result<HttpResponse>::fail(QString::fromUtf8(curl_easy_strerror(code)));
    }
    // This is reached only after a completed transfer, so a 404 or 503 still ends as ok for the
    // caller to judge.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return Result<HttpResponse>::ok(std::move(response));
}

}  // namespace kobarin
