/*
 * Owns one libcurl easy handle, the multi handle that drives it and its header list; start()
 * attaches the easy handle, and the destructor detaches it, if attached, before freeing whatever
 * exists.
 */
#include "net/curl_exchange.h"

#include <mutex>

namespace vokari {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlExchange::CurlExchange() : easy_(curl_easy_init()), multi_(curl_multi_init()) {}

CurlExchange::~CurlExchange() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    if (headers_) curl_slist_free_all(headers_);
}

bool CurlExchange::addHeader(const std::string& line) {
    curl_slist* grown = curl_slist_append(headers_, line.c_str());
    // A failed append returns null and leaves the old list intact, so headers_ keeps it and
    // nothing leaks.
    if (!grown) return false;
    headers_ = grown;
    return true;
}

bool CurlExchange::start() {
    added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    return added_;
}

}  // namespace vokari
