# eval: the expression "(1+2)*3" held in a global, compiled and run with
# eval 200,000 times.
i, k, e = 0, 0, "(1+2)*3"
while i < 200000:
    i = i + 1
    k = k + eval(e)
print(k)
