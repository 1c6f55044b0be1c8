# calls: a global function called 1,000,000 times with two parameters.
def add(a, b):
    global s
    s = a * b - s
i, s = 0, 0
while i < 1000000:
    i = i + 1
    add(i, 2)
print(s)
