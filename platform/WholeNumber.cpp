#include "platform/WholeNumber.h"

namespace {

// The value of an ASCII digit in the given base, or -1.
int DigitValue(QChar c, int iBase) {
    const char16_t u = c.unicode();
    int iDigit = -1;
    if (u >= u'0' && u <= u'9')
        iDigit = u - u'0';
    else if (u >= u'a' && u <= u'f')
        iDigit = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        iDigit = u - u'A' + 10;
    return iDigit < iBase ? iDigit : -1;
}

} // namespace

bool TryParseWholeNumber(const QString& s, int32_t& iValue) {
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && s[i] == u' ')
        ++i;

    bool bNegative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        bNegative = s[i] == u'-';
        ++i;
    }

    int iBase = 10;
    if (i < n && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
        iBase = 16;
        ++i;
    } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        iBase = 16;
        i += 2;
    }
    if (i == n)
        return false; // a sign or prefix without digits

    // The magnitude may reach 2^31 only for a negative number. Checking after
    // every digit keeps it far below int64 overflow however long the text is.
    const int64_t iLimit = bNegative ? int64_t{2147483648} : int64_t{2147483647};
    int64_t iMagnitude = 0;
    for (; i < n; ++i) {
        const int iDigit = DigitValue(s[i], iBase);
        if (iDigit < 0)
            return false;
        iMagnitude = iMagnitude * iBase + iDigit;
        if (iMagnitude > iLimit)
            return false;
    }
    iValue = static_cast<int32_t>(bNegative ? -iMagnitude : iMagnitude);
    return true;
}

int32_t StrToIntDef(const QString& s, int32_t iDefault) {
    int32_t iValue = iDefault;
    return TryParseWholeNumber(s, iValue) ? iValue : iDefault;
}
