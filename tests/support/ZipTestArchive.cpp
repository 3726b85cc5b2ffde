#include "support/ZipTestArchive.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

namespace testsupport
{

void WriteZipArchive(const std::filesystem::path& path, const std::vector<ZipTestMember>& members)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr) << path;
    for (const ZipTestMember& member : members)
    {
        zip_fileinfo info{};
        const int method = member.stored ? 0 : Z_DEFLATED;
        const int level = member.stored ? 0 : Z_DEFAULT_COMPRESSION;
        ASSERT_EQ(zipOpenNewFileInZip64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                        nullptr, method, level, 0),
                  ZIP_OK);
        if (!member.bytes.empty())
        {
            ASSERT_EQ(zipWriteInFileInZip(zip, member.bytes.data(),
                                          static_cast<unsigned>(member.bytes.size())),
                      ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace testsupport
