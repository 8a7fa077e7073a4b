/* kxmessages: the kernel's printers of fixed-length texts (see kxmessages.h). */
#include "kxmessages.h"

#include "aprint.h"

extern "C" int disstr_(const char* text, long textlen)
{
    /* aprintf77_ cuts the text to 998 characters and appends the line break;
     * the length is bounded here first so that it cannot wrap in the int. */
    const int severity = 0;
    const int length = textlen > 998 ? 998 : textlen < 0 ? 0 : static_cast<int>(textlen);
    aprintf77_(&severity, text, length);
    return 0;
}
