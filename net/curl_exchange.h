// The libcurl handles of one exchange: the easy handle, its header list and
// the multi handle that drives it, given back together and in the right
// order whichever way the exchange ends.
#pragma once

#include <curl/curl.h>

#include <string>

namespace vokari {

// libcurl's global state, set up once for the whole program.
void initialiseCurlOnce();

class CurlExchange {
public:
    CurlExchange();
    ~CurlExchange();
    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    bool valid() const { return easy_ && multi_; }
    CURL* easy() const { return easy_; }
    CURLM* multi() const { return multi_; }

    // Adds a line to the header list the easy handle will send.
    bool addHeader(const std::string& line);
    curl_slist* headers() const { return headers_; }

    // Hands the easy handle to the multi handle; from here on it runs.
    bool start();

private:
    CURL* easy_;
    CURLM* multi_;
    curl_slist* headers_ = nullptr;
    bool added_ = false;
};

}  // namespace vokari
