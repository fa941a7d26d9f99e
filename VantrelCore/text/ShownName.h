#pragma once
// A name a drive or a process brings, made fit to show among other text.
#include <string>
#include <string_view>

namespace vantrel {

// `utf8` as it may be shown: its direction controls (the marks, embeddings,
// overrides and isolates, U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069) written out as "<U+202E>", so a name cannot reorder itself to
// pose as another ("\u202Elive" reads "<U+202E>live", never "evil"), and the
// whole put in an isolate (U+2068 ... U+2069) when it holds such a control
// or a right-to-left letter, so it cannot reorder the sentence around it.
//
// First-strong isolates closed inside the text are kept: they are the form
// this function gives, so a sentence built from shown names, and a shown
// name shown again, come out unchanged; such an isolate reorders nothing
// outside itself. Bytes that are not UTF-8 are left as they are.
std::string shownName(std::string_view utf8);

}  // namespace vantrel
