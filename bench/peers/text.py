# text: building and cutting texts in global variables, 1,000,000 steps.
i, k, t, p, u = 0, 0, "start", 0, ""
while i < 1000000:
    i = i + 1
    t = t + "AbCdEfGhIj"
    p = t.find("GhIj") + 1
    u = t[p - 1:p + 4].lower()
    k = k + p + len(u)
    if len(t) > 200:
        t = t[99:119]
print(k)
print(t)
print(u)
