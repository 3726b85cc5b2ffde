#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport
{

struct ZipTestMember
{
    std::string name;
    std::string bytes;
    bool stored = false; // kept uncompressed, so that a test can find and damage its bytes
};

// Writes a .zip archive with these members in this order, deflated unless a member asks to be
// stored; fails the current test when it cannot. The one archive builder of the test suites.
void WriteZipArchive(const std::filesystem::path& path, const std::vector<ZipTestMember>& members);

// The whole content of a file as text (empty when it cannot be read).
std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace testsupport
