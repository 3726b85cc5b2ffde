#include "support/FuzzReplay.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "FuzzSupport.h"
#include "support/TestData.h"

namespace testsupport
{

void ReplayFuzzFixtures(const std::string& subsystem,
                        const std::vector<FuzzEntryByExtension>& entries)
{
    const std::filesystem::path folder = FixtureDir() / subsystem / "fuzz";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no fixtures in " << folder;

    for (const std::filesystem::path& file : files)
    {
        SCOPED_TRACE(file.filename().string());
        std::string extension = file.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Builders beside the fixtures are not inputs.
        if (extension == ".py")
            continue;
        const auto found =
            std::find_if(entries.begin(), entries.end(),
                         [&](const FuzzEntryByExtension& e) { return extension == e.extension; });
        ASSERT_NE(found, entries.end()) << "no fuzz entry takes " << extension;

        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty());
        fuzzsupport::Environment environment;
        found->entry(bytes);
    }
}

} // namespace testsupport
