-- calls: a global function called 1,000,000 times with two parameters.
function add(a, b)
  s = a * b - s
end
i, s = 0, 0
while i < 1000000 do
  i = i + 1
  add(i, 2)
end
print(s)
