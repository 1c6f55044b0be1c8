-- eval: the expression "(1+2)*3" held in a global, compiled and run with
-- load 200,000 times.
i, k, e = 0, 0, "(1+2)*3"
while i < 200000 do
  i = i + 1
  k = k + load("return " .. e)()
end
print(k)
