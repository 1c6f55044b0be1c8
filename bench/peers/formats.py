# formats: numbers, amounts (integer cents) and dates turned to text and
# back through global variables, 200,000 steps. Dates go through the
# standard library's fastest text forms (ISO), amounts through "$1,234.56".
from datetime import date
day0 = date(1950, 1, 1).toordinal()
i, k, n, d, c, e = 0, 0, 0, 0.0, 0, 0
while i < 200000:
    i = i + 1
    t = str(i)
    n = int(t)
    t = repr(i * 0.25)
    d = float(t)
    cents = i * 37
    t = "${:,}.{:02d}".format(cents // 100, cents % 100)
    c = int(t[1:].replace(",", "").replace(".", ""))
    t = date.fromordinal(day0 + i % 10000).isoformat()
    e = date.fromisoformat(t).toordinal()
    k = (k * 7 + n + (e - day0)) % 1000003
print(k)
print(d)
print("${:,}.{:02d}".format(c // 100, c % 100))
print(date.fromordinal(e).strftime("%m/%d/%y"))
