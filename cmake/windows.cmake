# What the Windows cross-build stands on, in place of the build machine's packages:
#   - fmt and nlohmann-json are header-only: the build machine's headers, seen through a folder
#     of their own so that no other Linux header reaches the cross compiler;
#   - GoogleTest is built from Debian's googletest sources;
#   - the brotli decoder is built from its sources (scripts/setup.sh unpacks them);
#   - the WebView2 SDK's header and loader come from its NuGet package (scripts/setup.sh restores it);
#   - a private copy of the static libstdc++ whose std::type_info::operator== is weak, since the
#     C++23 inline definition in every object clashes with the archive's own when linking -static;
#   - the configuration's build step is the native build's quolla-config-build (it needs OpenSSL
#     and libpng, which have no mingw build), given as QUOLLA_CONFIG_BUILD_TOOL.
enable_language(RC)

set(QUOLLA_DEPS_DIR ${CMAKE_BINARY_DIR}/deps)
file(MAKE_DIRECTORY ${QUOLLA_DEPS_DIR}/include ${QUOLLA_DEPS_DIR}/lib)
foreach(library fmt nlohmann)
  if(NOT EXISTS ${QUOLLA_DEPS_DIR}/include/${library})
    file(CREATE_LINK /usr/include/${library} ${QUOLLA_DEPS_DIR}/include/${library} SYMBOLIC)
  endif()
endforeach()

add_library(quolla_fmt_header_only INTERFACE)
target_include_directories(quolla_fmt_header_only SYSTEM INTERFACE ${QUOLLA_DEPS_DIR}/include)
target_compile_definitions(quolla_fmt_header_only INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt ALIAS quolla_fmt_header_only)
add_library(quolla_json_header_only INTERFACE)
target_include_directories(quolla_json_header_only SYSTEM INTERFACE ${QUOLLA_DEPS_DIR}/include)
add_library(nlohmann_json::nlohmann_json ALIAS quolla_json_header_only)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
                OUTPUT_VARIABLE QUOLLA_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS ${QUOLLA_DEPS_DIR}/lib/libstdc++.a OR ${QUOLLA_LIBSTDCXX} IS_NEWER_THAN ${QUOLLA_DEPS_DIR}/lib/libstdc++.a)
  execute_process(COMMAND ${CMAKE_OBJCOPY} --weaken-symbol=_ZNKSt9type_infoeqERKS_ ${QUOLLA_LIBSTDCXX}
                          ${QUOLLA_DEPS_DIR}/lib/libstdc++.a COMMAND_ERROR_IS_FATAL ANY)
endif()
add_link_options(-static -L${QUOLLA_DEPS_DIR}/lib)
# The program to ship carries no symbols either (a Release build already has no debug information).
add_link_options($<$<CONFIG:Release>:-s>)
# Unicode entry points and declarations of the Windows 10 API throughout.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)

set(QUOLLA_BROTLI_SOURCE ${CMAKE_SOURCE_DIR}/build/deps/brotli-1.0.9 CACHE PATH "The brotli sources")
if(NOT EXISTS ${QUOLLA_BROTLI_SOURCE}/c/dec/decode.c)
  message(FATAL_ERROR "No brotli sources in ${QUOLLA_BROTLI_SOURCE} (scripts/setup.sh unpacks them)")
endif()
file(GLOB QUOLLA_BROTLI_DECODER_SOURCES ${QUOLLA_BROTLI_SOURCE}/c/common/*.c ${QUOLLA_BROTLI_SOURCE}/c/dec/*.c)
add_library(quolla_brotli_decoder STATIC ${QUOLLA_BROTLI_DECODER_SOURCES})
target_include_directories(quolla_brotli_decoder SYSTEM PUBLIC ${QUOLLA_BROTLI_SOURCE}/c/include)
target_compile_options(quolla_brotli_decoder PRIVATE -w)

# Microsoft's WebView2 SDK, restored from NuGet by scripts/setup.sh: the web view compiles against
# its header (with a one-line shim for a header name that mingw-w64 spells in lower case), and its
# x64 loader DLL ships beside quolla.exe.
set(QUOLLA_WEBVIEW2_SDK ${CMAKE_SOURCE_DIR}/build/deps/webview2-sdk CACHE PATH "The WebView2 SDK package")
set(QUOLLA_WEBVIEW2_LOADER ${QUOLLA_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll)
if(NOT EXISTS ${QUOLLA_WEBVIEW2_SDK}/build/native/include/WebView2.h OR NOT EXISTS ${QUOLLA_WEBVIEW2_LOADER})
  message(FATAL_ERROR "No WebView2 SDK in ${QUOLLA_WEBVIEW2_SDK} (scripts/setup.sh restores it)")
endif()
add_library(quolla_webview2_sdk INTERFACE)
target_include_directories(quolla_webview2_sdk SYSTEM INTERFACE ${QUOLLA_WEBVIEW2_SDK}/build/native/include
                           ${CMAKE_SOURCE_DIR}/src/platform/windows/webview/sdk-shim)

if(QUOLLA_TESTS)
  set(QUOLLA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own CMake files name the targets GTest::gtest, GTest::gmock and GTest::gtest_main.
  add_subdirectory(${QUOLLA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/windows_resources.cmake)
