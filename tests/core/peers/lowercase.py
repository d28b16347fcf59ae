# Python's str.lower() as the reference of full Unicode lower case. With an
# empty input: one line per assigned code point (surrogates left out), the
# code point and the UTF-8 bytes of its lower case, both in hexadecimal. With
# input: each input line (UTF-8) lowered, written back as hexadecimal bytes.
import sys
import unicodedata

text = open(sys.argv[1], encoding="utf-8").read()
out = []
if not text:
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF or unicodedata.category(chr(cp)) == "Cn":
            continue
        out.append("%x %s" % (cp, chr(cp).lower().encode("utf-8").hex()))
else:
    for line in text.split("\n"):
        out.append(line.lower().encode("utf-8").hex())
sys.stdout.write("\n".join(out) + "\n")
