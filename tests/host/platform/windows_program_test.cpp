// quolla.exe itself under wine, beside Microsoft's loader, where no web-view runtime is installed:
// the program shows the "Error" task dialog over its window, ends with exit code 101 once the
// dialog is dismissed and says why on standard error; a missing or broken loader fails the start
// with a message instead, shown in an error box as well when the program has no standard error
// (started as Explorer starts it). Both the test build and the program to ship
// (build/windows-release) are started so. And what the executable carries: a GUI-subsystem
// program with 1 MiB of main-thread stack, its version block, its icon group and its only
// manifest; the program to ship no debug information.
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first: the shell's and the version block's declarations need it.
#include <commctrl.h>
#include <shlobj.h>
#include <wincrypt.h>
#include <winver.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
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

// A text of a window, for a failure's message.
std::string shown(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(length, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                      nullptr);
  return out;
}

// The program to ship, which `make windows` builds beside the test build.
fs::path releaseProgramPath() {
  return fs::path(QUOLLA_RELEASE_PROGRAM);
}

// How the program's standard handles are set up: a file that catches its output and errors, as a
// console or a redirection would; or none at all, as Explorer starts a GUI program.
enum class StandardHandles { CaughtInAFile, None };

// One start of a program, as a user would start it, with its standard error and output caught in
// a file. Not a pipe: a process the program starts (wine's desktop process among them) may inherit
// the pipe's end and keep it open long after the program has ended.
class Started {
 public:
  explicit Started(const fs::path& program, StandardHandles handles = StandardHandles::CaughtInAFile)
      : outputFile_(fs::temp_directory_path() / ("quolla-output-" + std::to_string(GetCurrentProcessId()) +
                                                 "-" + std::to_string(GetTickCount64()) + ".txt")) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = nullptr;
    if (handles == StandardHandles::CaughtInAFile) {
      output = CreateFileW(outputFile_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (output == INVALID_HANDLE_VALUE) {
        startError_ = GetLastError();
        return;
      }
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles == StandardHandles::CaughtInAFile ? INVALID_HANDLE_VALUE : nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::wstring commandLine = L"\"" + program.wstring() + L"\" some arguments that change nothing";
    PROCESS_INFORMATION process{};
    // With no handles nothing is inherited, so not even this process's own reach the program.
    const BOOL inheritHandles = handles == StandardHandles::CaughtInAFile ? TRUE : FALSE;
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, inheritHandles, 0, nullptr,
                       nullptr, &startup, &process)) {
      process_ = process.hProcess;
      id_ = process.dwProcessId;
      CloseHandle(process.hThread);
    } else {
      startError_ = GetLastError();
    }
    if (output != nullptr) CloseHandle(output);
  }
  ~Started() {
    if (process_ != nullptr) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
      CloseHandle(process_);
    }
    std::error_code ignored;
    fs::remove(outputFile_, ignored);
  }
  [[nodiscard]] bool started() const { return process_ != nullptr; }
  // Why the program did not start: the system error of the attempt.
  [[nodiscard]] DWORD startError() const { return startError_; }
  [[nodiscard]] DWORD id() const { return id_; }
  [[nodiscard]] bool running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  // Waits up to `limit` for the end (a process that is still running then is ended with 1), and
  // answers whether it ended by itself.
  bool end(std::chrono::milliseconds limit) {
    const bool ended = WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    if (!ended) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 10'000);
    }
    GetExitCodeProcess(process_, &code_);
    std::ifstream file(outputFile_, std::ios::binary);
    output_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return ended;
  }
  [[nodiscard]] DWORD exitCode() const { return code_; }
  [[nodiscard]] const std::string& output() const { return output_; }

 private:
  fs::path outputFile_;
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  DWORD startError_ = 0;
  DWORD code_ = STILL_ACTIVE;
  std::string output_;
};

// The file's version block's value for `key`, or empty.
std::wstring versionValue(const fs::path& file, const wchar_t* key) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<char> block(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return {};
  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                      &length) ||
      length < sizeof *translation)
    return {};
  wchar_t query[64];
  swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, key);
  wchar_t* value = nullptr;
  if (!VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length)) return {};
  return value;
}

// The name of the certificate that signed the file, read from its embedded signature; empty when
// it carries none.
std::wstring signerOf(const fs::path& file) {
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, file.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &message,
                        nullptr))
    return {};
  std::wstring name;
  DWORD size = 0;
  CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size);
  std::vector<char> buffer(size);
  if (size > 0 && CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
    const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
    CERT_INFO wanted{};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    if (PCCERT_CONTEXT certificate = CertFindCertificateInStore(
            store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr)) {
      wchar_t text[256] = {};
      CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, text, 256);
      name = text;
      CertFreeCertificateContext(certificate);
    }
  }
  CryptMsgClose(message);
  CertCloseStore(store, 0);
  return name;
}

WORD machineOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> head(4096);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  IMAGE_DOS_HEADER dos{};
  std::memcpy(&dos, head.data(), sizeof dos);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 || dos.e_lfanew > 4000) return 0;
  IMAGE_FILE_HEADER header{};
  std::memcpy(&header, head.data() + dos.e_lfanew + 4, sizeof header);
  return header.Machine;
}

TEST(WindowsProgram, ShipsBesideMicrosoftsSignedX64Loader) {
  const fs::path loader = programPath().parent_path() / "WebView2Loader.dll";
  ASSERT_TRUE(fs::exists(loader)) << loader.string() << " is not beside the program";
  EXPECT_EQ(machineOf(loader), IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(versionValue(loader, L"CompanyName"), L"Microsoft Corporation");
  EXPECT_EQ(signerOf(loader), L"Microsoft Corporation");
}

// Microsoft's loader, beside the program, finds no runtime under wine: the program says so in the
// task dialog over its window, and ends with 101 once the dialog is dismissed. So does the program
// to ship, also when it has no standard handles, where nothing else would tell the user.
TEST(WindowsProgram, WithoutARuntimeShowsTheErrorDialogThenEndsWith101) {
  struct Case {
    const char* name;
    fs::path program;
    StandardHandles handles;
  };
  const Case cases[] = {
      {"the test build", programPath(), StandardHandles::CaughtInAFile},
      {"the program to ship", releaseProgramPath(), StandardHandles::CaughtInAFile},
      {"the program to ship, started with no standard handles", releaseProgramPath(), StandardHandles::None},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(fs::exists(row.program)) << row.program.string() << " (make windows builds it)";
    ASSERT_TRUE(fs::exists(row.program.parent_path() / "WebView2Loader.dll"))
        << "no WebView2Loader.dll beside " << row.program.string();
    Started run(row.program, row.handles);
    ASSERT_TRUE(run.started()) << "the program did not start: system error " << run.startError();

    const HWND dialog = testing::waitForWindow(L"#32770", L"Error", 60s, run.id());
    const bool windowFirst = testing::findWindowOf(L"QuollaWindow", L"Quolla", run.id()) != nullptr;
    std::wstring content;
    bool stillRunning = false;
    if (dialog != nullptr) {
      if (const HWND link = testing::childOfClass(dialog, L"SysLink")) content = testing::textOf(link);
      stillRunning = run.running();
      SendMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
    }
    // Nothing more is shown: the user has been told why the program ends.
    const bool ended = run.end(60s);

    ASSERT_NE(dialog, nullptr) << "no \"Error\" task dialog appeared within 60 s";
    EXPECT_TRUE(windowFirst) << "the dialog was shown before the main window existed";
    EXPECT_TRUE(stillRunning) << "the program did not wait for the dialog";
    EXPECT_NE(content.find(L"Could not find the WebView2 Runtime."), std::wstring::npos);
    ASSERT_TRUE(ended) << "the program did not end within 60 s after the dialog was dismissed "
                          "(does a second box wait?)";
    EXPECT_EQ(run.exitCode(), 101u);
    if (row.handles == StandardHandles::CaughtInAFile) {
      EXPECT_EQ(run.output(), "Failed to setup app: no web-view runtime is installed\n");
    }
  }

  // The data folder came first, under the user's local application data.
  PWSTR local = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
  const fs::path dataFolder = fs::path(local) / "com.brasko.quolla";
  CoTaskMemFree(local);
  EXPECT_TRUE(fs::is_directory(dataFolder)) << dataFolder.string();
}

// A loader that is missing or is no loader is a failure on the way up, not a machine without the
// runtime: no dialog, no window, a message naming the file and exit code 101.
TEST(WindowsProgram, AMissingOrBrokenLoaderFailsTheStartNamingTheFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& loader)> place;
    const char* says;
  };
  const fs::path notALoader = programPath().parent_path() / "tests" / QUOLLA_NOT_A_LOADER;
  const Case cases[] = {
      {"no loader beside the program", [](const fs::path&) {}, "could not be loaded: "},
      {"a file that is no program",
       [](const fs::path& loader) { std::ofstream(loader, std::ios::binary) << "not a program"; },
       "could not be loaded: "},
      {"a DLL without the loader's functions",
       [&](const fs::path& loader) { fs::copy_file(notALoader, loader); },
       "is not a WebView2 loader: it has no GetAvailableCoreWebView2BrowserVersionString"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const fs::path folder =
        fs::temp_directory_path() /
        ("quolla-loader-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()));
    fs::create_directories(folder);
    fs::copy_file(programPath(), folder / "quolla.exe");
    row.place(folder / "WebView2Loader.dll");
    {
      Started run(folder / "quolla.exe");
      ASSERT_TRUE(run.started()) << "the program did not start: system error " << run.startError();
      // A dialog would hold the program: it ends by itself only if it showed none.
      ASSERT_TRUE(run.end(60s)) << "the program did not end within 60 s (is a dialog waiting?)";
      EXPECT_EQ(run.exitCode(), 101u);
      const std::string expected = "error while running the application: the web-view loader " +
                                   (folder / "WebView2Loader.dll").string() + " ";
      EXPECT_TRUE(run.output().starts_with(expected)) << run.output();
      EXPECT_NE(run.output().find(row.says), std::string::npos) << run.output();
      EXPECT_TRUE(run.output().ends_with("\n")) << run.output();
      EXPECT_EQ(std::count(run.output().begin(), run.output().end(), '\n'), 1) << run.output();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

// A failure on the way up, with no standard error to say it on (started as Explorer starts a GUI
// program): the message shows in an error box, and the program ends with 101 once it is dismissed.
TEST(WindowsProgram, WithNoStandardErrorAFailedStartShowsItsMessageInAnErrorBox) {
  for (const fs::path& program : {programPath(), releaseProgramPath()}) {
    SCOPED_TRACE(program.string());
    ASSERT_TRUE(fs::exists(program)) << "make windows builds it";
    const fs::path folder =
        fs::temp_directory_path() / ("quolla-no-stderr-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(GetTickCount64()));
    fs::create_directories(folder);
    fs::copy_file(program, folder / "quolla.exe");  // and no loader beside it
    std::wstring text;
    bool stillRunning = false, ended = false;
    DWORD code = 0;
    {
      Started run(folder / "quolla.exe", StandardHandles::None);
      ASSERT_TRUE(run.started()) << "the program did not start: system error " << run.startError();
      const HWND box = testing::waitForWindow(L"#32770", L"Error", 60s, run.id());
      if (box != nullptr) {
        for (HWND control = FindWindowExW(box, nullptr, L"Static", nullptr); control != nullptr;
             control = FindWindowExW(box, control, L"Static", nullptr))
          text += testing::textOf(control);
        stillRunning = run.running();
        SendMessageW(box, WM_COMMAND, IDOK, 0);
      }
      ended = run.end(60s);
      code = run.exitCode();
      ASSERT_NE(box, nullptr) << "no \"Error\" box appeared within 60 s";
    }
    EXPECT_NE(text.find(L"error while running the application: the web-view loader "), std::wstring::npos)
        << shown(text);
    EXPECT_NE(text.find((folder / "WebView2Loader.dll").wstring() + L" could not be loaded: "),
              std::wstring::npos)
        << shown(text);
    EXPECT_TRUE(stillRunning) << "the program did not wait for the box";
    ASSERT_TRUE(ended) << "the program did not end within 60 s after the box was dismissed";
    EXPECT_EQ(code, 101u);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

// Reads the first 8 KiB of a program and its DOS and NT headers from them.
void readProgramHeaders(const fs::path& program, std::vector<char>& head, IMAGE_DOS_HEADER& dos,
                        IMAGE_NT_HEADERS64& headers) {
  std::ifstream file(program, std::ios::binary);
  ASSERT_TRUE(file) << program.string();
  head.assign(8192, 0);
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  std::memcpy(&dos, head.data(), sizeof dos);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE) << program.string();
  ASSERT_LE(static_cast<std::size_t>(dos.e_lfanew) + sizeof headers, head.size()) << program.string();
  std::memcpy(&headers, head.data() + dos.e_lfanew, sizeof headers);
  ASSERT_EQ(headers.Signature, IMAGE_NT_SIGNATURE) << program.string();
}

// The program to ship is optimised without debug information: none of the sections a compiler
// writes it into (".debug_info" and the like, named through the string table as "/4", "/19"...).
TEST(WindowsProgram, TheProgramToShipCarriesNoDebugInformation) {
  ASSERT_TRUE(fs::exists(releaseProgramPath()))
      << releaseProgramPath().string() << " (make windows builds it)";
  std::vector<char> head;
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 headers{};
  ASSERT_NO_FATAL_FAILURE(readProgramHeaders(releaseProgramPath(), head, dos, headers));
  const std::size_t first = static_cast<std::size_t>(dos.e_lfanew) +
                            offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                            headers.FileHeader.SizeOfOptionalHeader;
  std::vector<std::string> sections;
  for (unsigned index = 0; index < headers.FileHeader.NumberOfSections; ++index) {
    IMAGE_SECTION_HEADER section{};
    ASSERT_LE(first + (index + 1) * sizeof section, head.size());
    std::memcpy(&section, head.data() + first + index * sizeof section, sizeof section);
    sections.emplace_back(reinterpret_cast<const char*>(section.Name),
                          strnlen(reinterpret_cast<const char*>(section.Name), IMAGE_SIZEOF_SHORT_NAME));
  }
  ASSERT_FALSE(sections.empty());
  for (const auto& name : sections) {
    EXPECT_FALSE(name.starts_with(".debug") || name.starts_with("/")) << "section " << name;
  }
  EXPECT_EQ(headers.FileHeader.PointerToSymbolTable, 0u) << "the program carries its symbol table";
  RecordProperty("size", std::to_string(fs::file_size(releaseProgramPath())));
}

TEST(WindowsProgram, IsAGuiProgramWithAOneMebibyteMainStack) {
  std::vector<char> head;
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 headers{};
  ASSERT_NO_FATAL_FAILURE(readProgramHeaders(programPath(), head, dos, headers));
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
