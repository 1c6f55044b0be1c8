-- text: building and cutting texts in global variables, 1,000,000 steps.
i, k, t, p, u = 0, 0, "start", 0, ""
while i < 1000000 do
  i = i + 1
  t = t .. "AbCdEfGhIj"
  p = string.find(t, "GhIj", 1, true) or 0
  u = string.lower(string.sub(t, p, p + 4))
  k = k + p + #u
  if #t > 200 then t = string.sub(t, 100, 119) end
end
print(k)
print(t)
print(u)
