/*
 * Sends one HTTP request through libcurl and packs or unpacks gzip data in memory with zlib. A
 * request first obtains the process-wide table of curl functions, then builds a handle of its own
 * with its header list and limits. While curl performs it, the header and body callbacks fill one
 * Transfer on the caller's stack, from which the Response is moved out at the end. Only the
 * function table and its load failure are shared between calls. The gzip functions do not touch
 * curl: a caller compresses a request body itself, while curl decodes gzip answers.
 */
#include "platform/http.h"

// Only curl's types and constants come from its header: the library itself is loaded when the first
// request is sent (see curl_library), so every call goes through the table of its functions.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace ostley::platform::http {

namespace {

// The functions of libcurl that the client calls.
struct CurlFunctions {
    decltype(&curl_global_init) global_init { nullptr };
    decltype(&curl_easy_init) easy_init { nullptr };
    decltype(&curl_easy_setopt) easy_setopt { nullptr };
    decltype(&curl_easy_perform) easy_perform { nullptr };
    decltype(&curl_easy_getinfo) easy_getinfo { nullptr };
    decltype(&curl_easy_strerror) easy_strerror { nullptr };
    decltype(&curl_easy_cleanup) easy_cleanup { nullptr };
    decltype(&curl_slist_append) slist_append { nullptr };
    decltype(&curl_slist_free_all) slist_free_all { nullptr };
};

// Looks up one function and stores it even when it is null, so the result must be checked before
// the table is used.
template<typename Function>
bool take(void* library, char const* name, Function& into)
{
    into = reinterpret_cast<Function>(dlsym(library, name));
    return into != nullptr;
}

// libcurl and the dozen libraries it needs (TLS, LDAP, SSH, RTMP) are loaded when the program first
// sends a request rather than at its start, where resolving their symbols took about a tenth of the
// time before the window's first paint. Like curl's own global set-up, which it runs, a loaded
// library belongs to the process: both are done once, and kept to the end.
Result<CurlFunctions const*> curl_library()
{
    // The outcome is kept whichever way it goes: after a failed load, each later request gets the
    // same error without another attempt.
    static std::once_flag once;
    static CurlFunctions functions;
    static std::string failure;
    std::call_once(once, [] {
        // RTLD_NOW makes a missing dependency fail here, where it can be reported, rather than at
        // some later call into the library.
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            char const* reason = dlerror();
            failure = fmt::format("the HTTP client could not be started: {}", reason ? reason : "libcurl.so.4 was not loaded");
            return;
        }
        // Filled aside and copied to the shared table last, so that table stays empty unless every
        // lookup and curl's global set-up succeeded.
        CurlFunctions found;
        bool whole = take(library, "curl_global_init", found.global_init) && take(library, "curl_easy_init", found.easy_init)
            && take(library, "curl_easy_setopt", found.easy_setopt) && take(library, "curl_easy_perform", found.easy_perform)
            && take(library, "curl_easy_getinfo", found.easy_getinfo) && take(library, "curl_easy_strerror", found.easy_strerror)
            && take(library, "curl_easy_cleanup", found.easy_cleanup) && take(library, "curl_slist_append", found.slist_append)
            && take(library, "curl_slist_free_all", found.slist_free_all);
        if (!whole) {
            failure = "the HTTP client could not be started: libcurl.so.4 lacks a function it needs";
            return;
        }
        if (found.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            failure = "the HTTP client could not be started";
            return;
        }
        functions = found;
    });
    if (!failure.empty())
        return fail(failure);
    return &functions;
}

bool iequals(std::string_view a, std::string_view b)
{
    // The sizes are compared first because this form of std::equal would read past the end of a
    // shorter `b`. The casts matter as well: std::tolower is undefined for a negative char, which
    // bytes above 127 can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The state of one request, reached by both callbacks through curl's user pointer. `on_progress`
// points into the caller's Request, which therefore has to outlive the transfer; `announced` holds
// the length from the current header block.
struct Transfer {
    Response response;
    std::size_t cap { 0 };
    bool over_cap { false };
    std::function<void(std::uint64_t, std::optional<std::uint64_t>)> const* on_progress { nullptr };
    std::optional<std::uint64_t> announced;
};

// Reads a decimal length strictly: empty text, a sign, a space or a value too large gives nothing.
// The limit is tested before multiplying: up to 1844674407370955160, ten times the value plus 9
// still fits in 64 bits.
std::optional<std::uint64_t> length_of(std::string_view text)
{
    std::uint64_t value = 0;
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

// Receives the body piece by piece, after curl has undone any gzip encoding, so the cap counts
// decoded bytes. A piece that would pass the cap is dropped whole: with a cap of 10 and 8 bytes
// held, 3 more end the transfer and the body keeps its 8. Filling the cap exactly is allowed.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    auto n = size * count;
    if (transfer.response.body.size() + n > transfer.cap) {
        transfer.over_cap = true;
        return 0; // ends the transfer with a write error
    }
    transfer.response.body.append(data, n);
    // Two tests, because the pointer may be null and the function it points at may be empty.
    if (transfer.on_progress && *transfer.on_progress)
        (*transfer.on_progress)(transfer.response.body.size(), transfer.announced);
    return n;
}

// Called by curl once per header line, status lines and the closing blank line included. Returning
// anything but the full size would abort the transfer, so lines that are not headers are passed
// over by answering `n`.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    auto n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line (after a 100 Continue, say): only the final answer's headers count.
        transfer.response.headers.clear();
        transfer.announced.reset();
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return n;
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    // Lowered here so that the comparison below and the stored name need no further case handling.
    auto name = lower(line.substr(0, colon));
    if (name == "content-length")
        transfer.announced = length_of(value);
    // Repeated headers are all kept, in order, while `announced` follows the last content-length
    // seen.
    transfer.response.headers.push_back({ std::move(name), std::string(value) });
    return n;
}

// A line break would end the header early and start another one, and a zero byte would cut the
// line short when it is handed to curl as a C string.
bool valid_header_part(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

}

// The first match wins when a header is repeated. The view points into this Response and is valid
// only while its headers are unchanged.
std::optional<std::string_view> Response::header(std::string_view name) const
{
    for (auto const& h : headers)
        if (iequals(h.name, name))
            return std::string_view(h.value);
    return std::nullopt;
}

Result<Response> send(Request const& request)
{
    auto const& lib = *TRY(curl_library());
    auto easy_cleanup = [&lib](CURL* c) { lib.easy_cleanup(c); };
    std::unique_ptr<CURL, decltype(easy_cleanup)> curl(lib.easy_init(), easy_cleanup);
    if (!curl)
        return fail("the HTTP client could not be started");

    // The list must outlive the transfer, since curl keeps the pointer and does not copy the
    // lines.
    auto slist_free = [&lib](curl_slist* l) { lib.slist_free_all(l); };
    std::unique_ptr<curl_slist, decltype(slist_free)> headers(nullptr, slist_free);
    auto append = [&](std::string const& line) -> bool {
        // Gives back the head of the list, or null with the old list untouched, which `headers`
        // then still frees.
        auto* next = lib.slist_append(headers.get(), line.c_str());
        if (!next)
            return false;
        (void)headers.release();
        // Ownership was released first because `next` is usually the same head as before:
        // resetting over it would free the list just extended.
        headers.reset(next);
        return true;
    };
    for (auto const& h : request.headers) {
        // A colon in the name is refused because curl splits the line at the first one, which
        // would move part of the name into the value.
        if (h.name.empty() || !valid_header_part(h.name) || !valid_header_part(h.value) || h.name.find(':') != std::string::npos)
            return fail(fmt::format("invalid request header {}", h.name));
        // "name;" is curl's way of sending a header whose value is empty.
        if (!append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value))
            return fail("out of memory");
    }
    // curl would add its own "Accept: */*" and, for large bodies, wait for "100 Continue".
    bool has_accept = std::any_of(request.headers.begin(), request.headers.end(), [](Header const& h) { return iequals(h.name, "accept"); });
    // A name with a colon and nothing after it makes curl leave that header out, unlike the
    // "name;" form above.
    if (!has_accept && !append("Accept:"))
        return fail("out of memory");
    if (!append("Expect:"))
        return fail("out of memory");

    Transfer transfer;
    transfer.cap = request.max_response_bytes;
    transfer.on_progress = &request.on_progress;
    char error_text[CURL_ERROR_SIZE] = {};
    auto* c = curl.get();
    lib.easy_setopt(c, CURLOPT_URL, request.url.c_str());
    lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would affect the whole process when
    // requests run on several threads.
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Connecting never gets longer than the whole request: a timeout of 5 s with the default 30 s
    // for connecting gives 5 s.
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(request.connect_timeout, request.timeout).count()));
    lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    lib.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    lib.easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.accept_gzip)
        lib.easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (request.method == "GET") {
        lib.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        // The custom name replaces only the method word. A PUT or DELETE still goes through curl's
        // POST handling, which sends the body.
        if (request.method != "POST")
            lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        lib.easy_setopt(c, CURLOPT_POST, 1L);
        // curl keeps this pointer without copying; the explicit size that follows lets the body
        // contain zero bytes.
        lib.easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    auto code = lib.easy_perform(c);
    long status = 0;
    lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    auto described = [&] { return std::string(error_text[0] ? error_text : lib.easy_strerror(code)); };
    if (code != CURLE_OK) {
        // An answer whose status arrived but whose body could not be read whole is still an answer.
        bool answered = status > 0 && (transfer.over_cap || code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_PARTIAL_FILE);
        // A status alone is not enough: when the deadline passes in the middle of a 200 answer's
        // body, the request still fails.
        if (!answered)
            return fail(described());
        transfer.response.body_error = transfer.over_cap
            ? fmt::format("the response body is larger than {} bytes", request.max_response_bytes)
            : described();
    }
    transfer.response.status = status;
    return std::move(transfer.response);
}

// Compresses in a single call, which works because the output is sized beforehand to zlib's upper
// bound for this input. Anything but Z_STREAM_END therefore counts as failure.
Result<std::string> gzip_compress(std::string_view bytes, int level)
{
    z_stream stream {};
    // 15 window bits + 16: a gzip wrapper with the default header.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail("gzip into memory");
    std::string out;
    out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    auto status = deflate(&stream, Z_FINISH);
    auto written = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return fail("gzip into memory");
    out.resize(written);
    return out;
}

Result<std::string> gzip_decompress(std::string_view bytes, std::size_t max_bytes)
{
    z_stream stream {};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return fail("gzip decoder could not start");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char chunk[16384];
    int status = Z_OK;
    // Each round unpacks at most 16384 bytes and then checks the limit, so `out` never grows past
    // `max_bytes` by more than one chunk, however far the data would expand. Empty input makes no
    // progress and is reported as not gzip.
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&stream);
            return fail("not gzip data");
        }
        out.append(chunk, sizeof chunk - stream.avail_out);
        if (out.size() > max_bytes) {
            inflateEnd(&stream);
            return fail("gzip data too large");
        }
        // Input used up with room left in the chunk means the end marker never came. A full chunk
        // proves nothing, as more output may be waiting.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            return fail("gzip data cut short");
        }
    }
    inflateEnd(&stream);
    return out;
}

}
