-- arithmetic: integer, floating and fixed-point (cents) arithmetic and
-- comparisons over global variables, 1,000,000 steps.
i, a, k, l, d, c = 0, 0, 0, 0, 0.0, 0
while i < 1000000 do
  i = i + 1
  a = i * 3 - a
  d = d * 0.5 + i
  c = c + 1
  if d > c / 100 then k = k + 1 end
  if a + a > i * 3 then l = l + 2 end
end
print(a)
print(d)
print(string.format("%d.%02d", c // 100, c % 100))
print(k)
print(l)
