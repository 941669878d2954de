/*
 * Trims the runtime's context menu to the commands named in the editing set, walking the
 * collection from its end so that each removal shifts only items already visited, then drops a
 * separator left at the top and marks an emptied menu handled.
 */
#include "context_menu.hpp"

#include <set>
#include <string>

namespace quolla::platform::windows {
namespace {

const std::set<std::wstring, std::less<>> editingItems = {
    L"undo", L"redo", L"cut", L"copy", L"paste", L"pasteAndMatchStyle", L"selectAll", L"spellCheck"};

}  // namespace

HRESULT keepEditingItems(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(args->get_MenuItems(items.put())) || !items) return S_OK;
  UINT32 count = 0;
  items->get_Count(&count);
  bool separatorAfter = true;  // seen from the end: nothing kept after this point yet
  // The post-decrement test keeps the unsigned index from wrapping: for a count of 3 it visits 2,
  // 1, then 0.
  for (UINT32 index = count; index-- > 0;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(index, item.put())) || !item) continue;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    item->get_Kind(&kind);
    TaskString name;
    item->get_Name(name.put());
    const bool separator = kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
    // A separator goes when the next kept item below it is another separator or nothing (the
    // menu's end); a command goes when its name is not in the set.
    if (separator ? separatorAfter : !editingItems.contains(name.view())) {
      items->RemoveValueAtIndex(index);
      continue;
    }
    separatorAfter = separator;
  }
  // A separator left at the top.
  items->get_Count(&count);
  // The walk cannot see what lies above a separator, so one may still lead the menu.
  if (count > 0) {
    ComPtr<ICoreWebView2ContextMenuItem> first;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    if (SUCCEEDED(items->GetValueAtIndex(0, first.put())) && first && SUCCEEDED(first->get_Kind(&kind)) &&
        kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR)
      items->RemoveValueAtIndex(0);
    items->get_Count(&count);
  }
  if (count == 0) args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace quolla::platform::windows
