// The WebView2 SDK's header names this file with capitals; mingw-w64 ships it in lower case.
#include <eventtoken.h>
