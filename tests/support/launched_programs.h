// The programs that a program under test starts and leaves running, as the pre-installer leaves
// its second stage: this process adopts them, so that a test waits for their end, an event,
// rather than for a file to appear within a guessed time.
#pragma once

namespace testing_support {

// Makes this process the one that the orphans of its descendants are handed to (a child
// subreaper): a program started by a program that ends becomes this process's child. Called
// before the first program is started; calling it again changes nothing.
void AdoptLaunchedPrograms();

// Waits until every child of this process has ended, the adopted ones and what they started
// too, and reaps them. Returns at once when there is none.
void WaitForLaunchedPrograms();

}  // namespace testing_support
