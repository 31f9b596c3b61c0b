// The Windows program file itself: its manifest, which Windows reads before
// the program starts. Built for Windows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace nelvo {
namespace {

// The manifest embedded in a program (resource 1 of type RT_MANIFEST, 24),
// or nothing.
std::string manifest_of(const std::filesystem::path& program) {
    const HMODULE module = LoadLibraryExW(
        program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return {};
    std::string text;
    if (const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        if (const HGLOBAL loaded = LoadResource(module, resource)) {
            text.assign(static_cast<const char*>(LockResource(loaded)),
                        SizeofResource(module, resource));
        }
    }
    FreeLibrary(module);
    return text;
}

// Without longPathAware, Windows cuts every path at 260 characters for the
// program, whatever the system allows; a deep folder of scans passes that.
TEST(CliWindowsTest, ProgramIsLongPathAwareAndForWindows10) {
    const std::string manifest = manifest_of(NELVO_CLI_PATH);
    ASSERT_FALSE(manifest.empty()) << "no manifest in " << NELVO_CLI_PATH;
    EXPECT_NE(manifest.find("<longPathAware"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos) << manifest;
    // Windows 10's id: without it the system treats the program as one for
    // Windows Vista, and some of its later behaviour is withheld.
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

}  // namespace
}  // namespace nelvo
