/*
 * Each macro line below becomes an explicit specialization of interfaceId for one SDK interface,
 * returning a reference to the SDK's IID_ constant, and the macro is undefined at the end so files
 * that include this header never see it.
 */
#pragma once

// Microsoft's WebView2 SDK header, and the id of every SDK interface that the program and the
// test runtime ask for or answer to by type. mingw-w64's g++ has no __uuidof for the SDK's
// interface declarations, so each type is tied here to the SDK's own IID_ constant of it.

#include <windows.h>
// windows.h first: the SDK header needs its declarations.
#include <WebView2.h>

#include "com.hpp"

// Token pasting builds IID_ plus the argument, so the argument must be the exact SDK interface
// name and an IID_ constant of that name must exist, or the build fails. The specialization is
// inline so that every file including this header can carry it without a duplicate-definition
// error. It can only be written after the primary interfaceId template is declared, which comes in
// through com.hpp.
#define QUOLLA_WEBVIEW2_INTERFACE(Interface)                              \
  template <>                                                             \
  inline const IID& quolla::platform::windows::interfaceId<Interface>() { \
    return IID_##Interface;                                               \
  }

// One line per interface. An interface the program newly asks for by type needs its own line here.
// Listing the same interface twice redefines its specialization and fails to compile.
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2Controller)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2Controller2)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2Controller3)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2Controller4)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2Environment)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2Settings)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2Deferral)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2HttpHeadersCollectionIterator)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2HttpRequestHeaders)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2HttpResponseHeaders)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2WebResourceRequest)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2WebResourceResponse)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2ProcessFailedEventArgs)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2NavigationStartingEventArgs)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2NavigationStartingEventArgs2)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2NavigationStartingEventArgs3)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2ProcessFailedEventHandler)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2NavigationStartingEventHandler)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2_2)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2_3)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2_4)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2_5)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2_6)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2_7)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2_8)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2_9)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2_10)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2_11)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2NavigationCompletedEventArgs)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2NavigationCompletedEventHandler)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2DownloadStartingEventArgs)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2DownloadStartingEventHandler)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2ContextMenuRequestedEventArgs)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2ContextMenuRequestedEventHandler)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2ContextMenuItemCollection)
QUOLLA_WEBVIEW2_INTERFACE(ICoreWebView2ContextMenuItem)

#undef QUOLLA_WEBVIEW2_INTERFACE
