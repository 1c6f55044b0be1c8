# loop: a global counter counted to 10,000,000.
i = 0
while i < 10000000:
    i = i + 1
print(i)
