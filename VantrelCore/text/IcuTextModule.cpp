// vantrel-unicode.so: IcuText's functions with Debian's shared ICU, for the
// command-line program, which loads this module the first time it needs one
// of them (IcuTextLoader). The table is all it exports.
#include "text/IcuText.h"

extern "C" [[gnu::visibility("default")]] const vantrel::IcuText::Functions vantrel_icu_text_functions = {
    vantrel::IcuText::collate,      vantrel::IcuText::composedIfDifferent, vantrel::IcuText::foldedEquals,
    vantrel::IcuText::foldedContains, vantrel::IcuText::decodeLossy,     vantrel::IcuText::formatNumber,
    vantrel::IcuText::dissenter,    vantrel::IcuText::letterOrDigitLength,
};
