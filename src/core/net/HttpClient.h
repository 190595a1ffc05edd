#pragma once

#include <QByteArray>
#include <string>

#include "Result.h"

namespace kobarin {

class StopFlag;

struct HttpResponse final {
    long status = 0;
    QByteArray body;
    int retryAfterSeconds = -1;  // from a Retry-After header in seconds; -1 when absent
};

// Blocking HTTP(S) GET into memory on the calling thread. A stop aborts a transfer in flight.
class HttpClient final {
public:
    HttpClient();

    Result<HttpResponse> get(const std::string& url, const std::string& userAgent,
                             const StopFlag& stop) const;

    // "" (the default): a direct connection, whatever proxy the environment names.
    std::string proxy;
    int connectTimeoutSeconds = 30;
    // A transfer slower than one byte a second for this long counts as dead.
    int stallSeconds = 60;
};

}  // namespace kobarin
