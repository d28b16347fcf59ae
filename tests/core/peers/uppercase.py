# Python's str.upper() as the reference of full Unicode upper case: one line
# per assigned code point (surrogates left out), the code point and the UTF-8
# bytes of its upper case, both in hexadecimal.
import sys
import unicodedata

out = []
for cp in range(0x110000):
    if 0xD800 <= cp <= 0xDFFF or unicodedata.category(chr(cp)) == "Cn":
        continue
    out.append("%x %s" % (cp, chr(cp).upper().encode("utf-8").hex()))
sys.stdout.write("\n".join(out) + "\n")
