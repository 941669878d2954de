/*
 * Hands out a mailbox only once its task window was created; otherwise null.
 */
#include "mailbox.hpp"

namespace quolla::platform::windows {

std::shared_ptr<Mailbox> Mailbox::open() {
  std::shared_ptr<Mailbox> mailbox(new Mailbox());
  if (!mailbox->create()) return nullptr;
  return mailbox;
}

}  // namespace quolla::platform::windows
