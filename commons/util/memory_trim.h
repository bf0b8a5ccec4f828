#pragma once
// Hands the heap's free memory back to the system. After an outsized message the allocator keeps
// the pages it freed (in every thread's arena), so the resident size would stay at the message's
// peak; this is called once such a message has passed, never per message.

namespace vantrel {

// Any thread; takes the allocator's arena locks one after the other for a moment.
void giveFreeMemoryBack();

} // namespace vantrel
