// quolla.exe itself under wine, where no web-view runtime is installed: the program shows the
// "Error" task dialog over its window, ends with exit code 101 once the dialog is dismissed and
// says why on standard error. And what the executable carries: a GUI-subsystem program with 1 MiB
// of main-thread stack, its version block, its icon group and its only manifest.
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first: the shell's and the version block's declarations need it.
#include <commctrl.h>
#include <shlobj.h>
#include <winver.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "window_driver.hpp"

namespace quolla {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program sits in the build folder, one above the tests.
fs::path programPath() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path().parent_path() / "quolla.exe";
}

struct Finished {
  DWORD exitCode = STILL_ACTIVE;
  std::string standardError;
};

TEST(WindowsProgram, WithoutARuntimeShowsTheErrorDialogThenEndsWith101) {
  const fs::path program = programPath();
  ASSERT_TRUE(fs::exists(program)) << program.string();

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + program.wstring() + L"\" some arguments that change nothing";
  ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process))
      << "the program did not start: system error " << GetLastError();
  CloseHandle(writeEnd);
  std::string output;
  std::thread reader([&] {
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &count, nullptr) && count > 0)
      output.append(buffer, count);
  });

  const HWND dialog = testing::waitForWindow(L"#32770", L"Error", 60s, process.dwProcessId);
  const bool windowFirst = testing::findWindowOf(L"QuollaWindow", L"Quolla", process.dwProcessId) != nullptr;
  std::wstring content;
  bool stillRunning = false;
  if (dialog != nullptr) {
    if (const HWND link = testing::childOfClass(dialog, L"SysLink")) content = testing::textOf(link);
    stillRunning = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
    SendMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
  }
  const bool ended = WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.hProcess, 1);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  reader.join();
  CloseHandle(readEnd);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  ASSERT_NE(dialog, nullptr) << "no \"Error\" task dialog appeared within 60 s";
  EXPECT_TRUE(windowFirst) << "the dialog was shown before the main window existed";
  EXPECT_TRUE(stillRunning) << "the program did not wait for the dialog";
  EXPECT_NE(content.find(L"Could not find the WebView2 Runtime."), std::wstring::npos);
  ASSERT_TRUE(ended) << "the program did not end within 60 s after the dialog was dismissed";
  EXPECT_EQ(code, 101u);
  EXPECT_EQ(output, "Failed to setup app: no web-view runtime is installed\n");

  // The data folder came first, under the user's local application data.
  PWSTR local = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
  const fs::path dataFolder = fs::path(local) / "com.brasko.quolla";
  CoTaskMemFree(local);
  EXPECT_TRUE(fs::is_directory(dataFolder)) << dataFolder.string();
}

TEST(WindowsProgram, IsAGuiProgramWithAOneMebibyteMainStack) {
  std::ifstream file(programPath(), std::ios::binary);
  std::vector<char> head(4096);
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  IMAGE_DOS_HEADER dos{};
  std::memcpy(&dos, head.data(), sizeof dos);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  IMAGE_NT_HEADERS64 headers{};
  std::memcpy(&headers, head.data() + dos.e_lfanew, sizeof headers);
  ASSERT_EQ(headers.Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(headers.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI)
      << "the program would open a console";
  EXPECT_EQ(headers.OptionalHeader.SizeOfStackReserve, 1'048'576u);
}

// The program's resources, read from the file without running it.
class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(programPath().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  std::string resource(LPCWSTR type, LPCWSTR name) {
    const HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    const HGLOBAL loaded = LoadResource(module_, found);
    return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module_, found));
  }
  HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, TheIconGroupHoldsSixImagesInTheirOrder) {
  const std::string group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), 6u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(group.data());
  const unsigned count = bytes[4] | (bytes[5] << 8);
  ASSERT_EQ(count, 6u);
  ASSERT_EQ(group.size(), 6u + 14u * count);
  const unsigned expected[] = {32, 16, 24, 48, 64, 0};  // 0 is 256
  for (unsigned index = 0; index < count; ++index) {
    const unsigned char* entry = bytes + 6 + 14 * index;
    EXPECT_EQ(entry[0], expected[index]) << "image " << index;
    EXPECT_EQ(entry[6] | (entry[7] << 8), 32) << "bits per pixel of image " << index;
    const unsigned id = entry[12] | (entry[13] << 8);
    const std::string image = resource(RT_ICON, MAKEINTRESOURCEW(id));
    EXPECT_TRUE(image.starts_with("\x89PNG")) << "image " << index << " is not stored as PNG";
  }
}

TEST_F(ProgramResources, TheOnlyManifestAsksForCommonControlsSixAndNothingElse) {
  std::vector<std::wstring> names;
  EnumResourceNamesW(
      module_, RT_MANIFEST,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR data) -> BOOL {
        reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(
            IS_INTRESOURCE(name) ? std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : std::wstring(name));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&names));
  ASSERT_EQ(names, std::vector<std::wstring>{L"1"}) << "a manifest of the toolchain's own is linked in";
  const std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find("manifestVersion=\"1.0\""), std::string::npos);
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos);
  EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(manifest.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos);
  for (const char* absent : {"requestedExecutionLevel", "dpiAware", "supportedOS", "trustInfo"}) {
    EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
  }
}

TEST_F(ProgramResources, TheVersionBlockNamesTheProductInBothForms) {
  const std::string block = resource(RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO));
  ASSERT_FALSE(block.empty());
  std::vector<char> copy(block.begin(), block.end());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, 0x40004u);
  EXPECT_EQ(fixed->dwFileType, 1u);
  struct Expected {
    const wchar_t* key;
    const wchar_t* value;
  };
  for (const auto& [key, value] :
       {Expected{L"CompanyName", L"brasko"}, Expected{L"FileDescription", L"Quolla"},
        Expected{L"FileVersion", L"0.1.0"}, Expected{L"ProductName", L"Quolla"},
        Expected{L"ProductVersion", L"0.1.0"}}) {
    wchar_t* text = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + key;
    ASSERT_TRUE(VerQueryValueW(copy.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) << key;
    EXPECT_EQ(std::wstring(text), value);
  }
  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &size));
  EXPECT_EQ(*translation, 0x04B00000u);  // language 0x0000, code page 0x04B0
}

}  // namespace
}  // namespace quolla
