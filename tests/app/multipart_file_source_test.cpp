// The upload body read from the file as it is sent: byte for byte the body of multipart_body(),
// for any size and any way the bytes are asked for; a file that changes while it is sent, or
// that is no regular file, is never sent as if it were whole.

#include "app/multipart_file_source.h"
#include "text/sha256.h"

#include "app/upload_requests.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace yejian::app;
namespace fs = std::filesystem;

namespace {

class MultipartFileSourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("yejian_source_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The whole body, asked for `piece` bytes at a time as libcurl would; none when a read failed.
    static std::optional<std::string> read_all(MultipartFileSource& source, std::size_t piece)
    {
        std::string body;
        std::string buffer(piece, '\0');
        while (body.size() < source.size()) {
            const std::int64_t got = source.read(body.size(), buffer.data(), piece);
            if (got <= 0)
                return std::nullopt;
            body.append(buffer.data(), static_cast<std::size_t>(got));
        }
        return body;
    }

    fs::path dir_;
};

constexpr std::size_t block = 64 * 1024; // what libcurl asks for at a time

TEST_F(MultipartFileSourceTest, GivesExactlyTheBytesOfTheWholeBody)
{
    const std::size_t head = multipart_head("图").size();
    std::string pattern;
    for (std::size_t i = 0; i < 3 * block; ++i)
        pattern += static_cast<char>(i * 31 + 7);
    const std::vector<std::pair<const char*, std::string>> files = {
        {"empty", ""},
        {"one byte", "x"},
        {"head and file fill one block", pattern.substr(0, block - head)},
        {"exactly one block", pattern.substr(0, block)},
        {"one block and one byte", pattern.substr(0, block + 1)},
        {"CR LF, a marker and the delimiter inside",
         "\r\n{%fileName%}\r\n-----------------------------7e02275259081e--\r\n{%fileData%}"},
        {"three blocks", pattern},
    };
    for (const auto& [what, bytes] : files) {
        const auto opened = MultipartFileSource::open("图", write("f.jpg", bytes));
        ASSERT_TRUE(opened.source) << what;
        EXPECT_EQ(opened.source->size(), multipart_body("图", bytes).size()) << what;
        for (std::size_t piece : {std::size_t(1), std::size_t(7), block, 4 * block}) {
            if (piece == 1 && bytes.size() > block)
                continue; // a byte at a time over many blocks proves nothing more
            EXPECT_EQ(read_all(*opened.source, piece), multipart_body("图", bytes)) << what << ", pieces of " << piece;
        }
    }
}

// The hash of what was sent, known once the file's last byte went out, whatever the pieces and
// however often the body was started again; the same as the file read on its own.
TEST_F(MultipartFileSourceTest, TheContentHashIsOfTheFileBytesSentOnce)
{
    const std::string abc_sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1 << 16}}) {
        const std::string path = write("abc.jpg", "abc");
        auto opened = MultipartFileSource::open("abc", path);
        ASSERT_TRUE(opened.source);
        EXPECT_EQ(opened.source->content_sha256(), "");
        ASSERT_TRUE(read_all(*opened.source, piece));
        ASSERT_TRUE(opened.source->rewind());
        ASSERT_TRUE(read_all(*opened.source, piece));
        EXPECT_EQ(opened.source->content_sha256(), abc_sha256) << "pieces of " << piece;
        EXPECT_EQ(yejian::text::sha256_of_file(path), abc_sha256);
    }
    const auto empty = MultipartFileSource::open("e", write("e.jpg", ""));
    ASSERT_TRUE(empty.source);
    EXPECT_EQ(empty.source->content_sha256(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(MultipartFileSourceTest, WhatIsNoReadableRegularFileIsRefusedBeforeAnythingIsSent)
{
    const fs::path pipe = dir_ / "pipe.jpg";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        FileProblem problem;
    };
    const Case cases[] = {
        {dir_ / "gone.jpg", FileProblem::missing},
        {dir_ / "gone" / "deeper.jpg", FileProblem::missing},
        {fs::path(), FileProblem::empty_path},
        {dir_, FileProblem::not_regular},
        {pipe, FileProblem::not_regular}, // opening it would wait for a writer
        {"/dev/zero", FileProblem::not_regular},
    };
    for (const Case& c : cases) {
        const auto opened = MultipartFileSource::open("x", c.path);
        EXPECT_FALSE(opened.source) << c.path;
        EXPECT_EQ(opened.problem, c.problem) << c.path;
    }
    if (::geteuid() != 0) { // root reads whatever it likes
        const fs::path locked = write("locked.jpg", "x");
        fs::permissions(locked, fs::perms::none);
        const auto opened = MultipartFileSource::open("x", locked);
        EXPECT_FALSE(opened.source);
        EXPECT_EQ(opened.problem, FileProblem::unreadable);
        EXPECT_FALSE(opened.system_words.empty());
    }
}

TEST_F(MultipartFileSourceTest, AFileThatShrinksOrGrowsWhileItIsSentFailsTheRead)
{
    const std::string bytes(3 * block, 'b');
    for (const bool grows : {false, true}) {
        const fs::path path = write("changing.jpg", bytes);
        const auto opened = MultipartFileSource::open("c", path);
        ASSERT_TRUE(opened.source);
        std::string buffer(block, '\0');
        ASSERT_EQ(opened.source->read(0, buffer.data(), block), static_cast<std::int64_t>(block));
        if (grows)
            std::ofstream(path, std::ios::binary | std::ios::app) << "more";
        else
            fs::resize_file(path, block);
        std::optional<std::int64_t> failed;
        for (std::uint64_t offset = block; offset < opened.source->size();) {
            const std::int64_t got = opened.source->read(offset, buffer.data(), block);
            if (got <= 0) {
                failed = got;
                break;
            }
            offset += static_cast<std::uint64_t>(got);
        }
        EXPECT_EQ(failed, -1) << (grows ? "grew" : "shrank");
    }
}

TEST_F(MultipartFileSourceTest, AFileBeyondFourGibibytesHasItsWholeSizeAndEnd)
{
    // Sparse: the file takes no room on disk, only its size is large.
    const std::uint64_t file_size = (std::uint64_t{4} << 30) + 100;
    const fs::path path = dir_ / "huge.jpg";
    std::ofstream(path, std::ios::binary).flush();
    fs::resize_file(path, file_size);
    const auto opened = MultipartFileSource::open("h", path);
    ASSERT_TRUE(opened.source);
    const std::uint64_t head = multipart_head("h").size();
    EXPECT_EQ(opened.source->size(), head + file_size + multipart_tail().size());

    std::string buffer(block, 'x');
    // Across the 4 GiB mark within the file: zeros.
    const std::uint64_t across = head + (std::uint64_t{4} << 30) - 10;
    ASSERT_EQ(opened.source->read(across, buffer.data(), 20), 20);
    EXPECT_EQ(buffer.substr(0, 20), std::string(20, '\0'));
    // The last bytes of the file and the whole tail.
    const std::uint64_t near_end = head + file_size - 3;
    const std::int64_t got = opened.source->read(near_end, buffer.data(), block);
    ASSERT_EQ(got, static_cast<std::int64_t>(3 + multipart_tail().size()));
    EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(got)), std::string(3, '\0') + std::string(multipart_tail()));
}

} // namespace
