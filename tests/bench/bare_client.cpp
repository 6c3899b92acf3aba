/*
 * Runs the same three requests per file as the uploader, through one reused libcurl handle so that
 * connections are kept. It posts the multipart upload, streamed straight from the file, and reads
 * "id" from the reply. It then posts the pin form with that id and reads "pin_id". Finally it
 * posts the edit form to that pin's URL. A file counts as pinned only when all three replies
 * arrive, and the elapsed wall time covers every file, including skipped ones.
 */
#include "bare_client.h"

#include "app/upload_requests.h"

#include <curl/curl.h>

#include <chrono>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace yejian::bench {
namespace {

// The multipart frame around a file read in place: head, the file's bytes, tail.
struct StreamedBody {
    std::string head;
    int fd = -1;
    std::uint64_t file_size = 0;
    std::string tail;
    // Bytes already handed to libcurl, counted across head, file and tail together and kept
    // between callback calls.
    std::uint64_t offset = 0;

    // The exact Content-Length that is sent, so the read callback must supply precisely this many
    // bytes.
    std::uint64_t size() const { return head.size() + file_size + tail.size(); }
};

// A libcurl read callback that fills up to size*count bytes. One call may cross from head into
// file and from file into tail. For example, with a 120-byte head and a 16384-byte buffer, the
// first pass copies the 120 head bytes and the second pass reads the file from offset 0.
size_t read_body(char* buffer, size_t size, size_t count, void* user)
{
    auto& body = *static_cast<StreamedBody*>(user);
    const std::uint64_t capacity = size * count;
    std::uint64_t given = 0;
    while (given < capacity && body.offset < body.size()) {
        const std::uint64_t at = body.offset;
        std::uint64_t n = 0;
        if (at < body.head.size()) {
            n = std::min<std::uint64_t>(capacity - given, body.head.size() - at);
            std::memcpy(buffer + given, body.head.data() + at, n);
        } else if (at < body.head.size() + body.file_size) {
            const std::uint64_t in_file = at - body.head.size();
            // pread takes an explicit file offset, so no seek position needs to be kept. A
            // zero-byte read would leave offset unchanged and the loop spinning, so both EOF and
            // an error abort the transfer.
            const ssize_t read = ::pread(body.fd, buffer + given, std::min(capacity - given, body.file_size - in_file),
                                         static_cast<off_t>(in_file));
            if (read <= 0)
                return CURL_READFUNC_ABORT;
            n = static_cast<std::uint64_t>(read);
        } else {
            const std::uint64_t in_tail = at - body.head.size() - body.file_size;
            n = std::min<std::uint64_t>(capacity - given, body.tail.size() - in_tail);
            std::memcpy(buffer + given, body.tail.data() + in_tail, n);
        }
        given += n;
        body.offset += n;
    }
    // Returns 0 only once offset has reached size, which libcurl takes as the end of the body.
    return given;
}

size_t collect(char* data, size_t size, size_t count, void* user)
{
    // Keeps the whole reply. Returning the full count tells libcurl that every byte was taken.
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Every option is set again on each call because the handle is reused. Setting POSTFIELDS to null
// makes libcurl use the read callback instead of the previous form. libcurl does not copy
// POSTFIELDS, so form must stay alive until curl_easy_perform returns.
std::string post(CURL* curl, const std::string& url, curl_slist* headers, const std::string& cookies,
                 StreamedBody* streamed, const std::string& form)
{
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    if (streamed) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_body);
        curl_easy_setopt(curl, CURLOPT_READDATA, streamed);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(streamed->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_COOKIE, cookies.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    // A failed transfer yields an empty reply, which number_after turns into no number, so the
    // file is skipped.
    if (curl_easy_perform(curl) != CURLE_OK)
        answer.clear();
    return answer;
}

// Returns the digits that directly follow the first occurrence of key, for example "42" from
// {"id":42,...}. It returns empty text when key is missing or is followed by a non-digit such as a
// space.
std::string number_after(const std::string& text, const std::string& key)
{
    const auto at = text.find(key);
    if (at == std::string::npos)
        return {};
    std::size_t i = at + key.size();
    std::string digits;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        digits += text[i++];
    return digits;
}

} // namespace

BareRun bare_libcurl_rows(const std::vector<fs::path>& files, const std::string& cookies, int http_port)
{
    CURL* curl = curl_easy_init();
    const std::string origin = "http://127.0.0.1:" + std::to_string(http_port);
    curl_slist* upload_headers = curl_slist_append(
        nullptr, "Content-Type: multipart/form-data; boundary=---------------------------7e02275259081e");
    // An empty "Expect:" header stops libcurl from sending Expect: 100-continue and waiting for
    // the server before it sends the body.
    upload_headers = curl_slist_append(upload_headers, "Expect:");
    curl_slist* form_headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    BareRun run;
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& file : files) {
        const std::string name = file.stem().string();
        StreamedBody body{app::multipart_head(name), ::open(file.c_str(), O_RDONLY | O_CLOEXEC), fs::file_size(file),
                          std::string(app::multipart_tail())};
        const std::string id = number_after(post(curl, origin + "/upload/", upload_headers, cookies, &body, {}), "\"id\":");
        ::close(body.fd);
        if (id.empty())
            continue;
        // id holds only digits here, because empty text was skipped above.
        const std::string pin = number_after(
            post(curl, origin + "/pins/", form_headers, cookies, nullptr, app::pin_form(2001, name, std::stoll(id))),
            "\"pin_id\":");
        if (pin.empty())
            continue;
        const std::string edit = post(curl, origin + "/pins/" + pin + "/", form_headers, cookies, nullptr,
                                      app::edit_form(2001, name, "https://yejian.example/uploader/"));
        // The edit counts as done when its reply is non-empty.
        run.pinned += !edit.empty();
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_slist_free_all(upload_headers);
    curl_slist_free_all(form_headers);
    curl_easy_cleanup(curl);
    return run;
}

} // namespace yejian::bench
