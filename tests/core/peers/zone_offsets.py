# Test-only peer: the UTC offset and abbreviation of instants in named zones,
# by Python's zoneinfo over the same zone database. Input: JSON
# {"zones": [...], "instants": [unix seconds, ...]}. Output, one line per pair:
#   zone instant offset_seconds abbreviation
import datetime
import json
import sys
import zoneinfo

data = json.load(open(sys.argv[1]))
for name in data["zones"]:
    zone = zoneinfo.ZoneInfo(name)
    for t in data["instants"]:
        at = datetime.datetime.fromtimestamp(t, tz=datetime.timezone.utc).astimezone(zone)
        print(name, t, int(at.utcoffset().total_seconds()), at.tzname())
