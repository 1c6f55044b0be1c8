-- formats: numbers, amounts (integer cents) and dates turned to text and
-- back through global variables, 200,000 steps. Lua has no calendar type:
-- dates are day counts converted with civil-calendar arithmetic.
function days_from_civil(y, m, d)
  if m <= 2 then y = y - 1 end
  local era = y // 400
  local yoe = y - era * 400
  local mp = (m + 9) % 12
  local doy = (153 * mp + 2) // 5 + d - 1
  local doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
  return era * 146097 + doe - 719468
end
function civil_from_days(z)
  z = z + 719468
  local era = z // 146097
  local doe = z - era * 146097
  local yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
  local doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
  local mp = (5 * doy + 2) // 153
  local d = doy - (153 * mp + 2) // 5 + 1
  local m = mp < 10 and mp + 3 or mp - 9
  local y = yoe + era * 400
  if m <= 2 then y = y + 1 end
  return y, m, d
end
function money(cents)
  local whole = tostring(cents // 100):reverse():gsub("(%d%d%d)", "%1,"):reverse()
  if whole:sub(1, 1) == "," then whole = whole:sub(2) end
  return string.format("$%s.%02d", whole, cents % 100)
end
function date_text(z)
  local y, m, d = civil_from_days(z)
  return string.format("%02d/%02d/%02d", m, d, y % 100)
end
day0 = days_from_civil(1950, 1, 1)
i, k, n, d, c, e = 0, 0, 0, 0.0, 0, 0
while i < 200000 do
  i = i + 1
  t = tostring(i)
  n = math.tointeger(tonumber(t))
  t = tostring(i * 0.25)
  d = tonumber(t)
  t = money(i * 37)
  c = math.tointeger(tonumber((t:gsub("[$,.]", ""))))
  t = date_text(day0 + i % 10000)
  mm, dd, yy = t:match("^(%d+)/(%d+)/(%d+)$")
  e = days_from_civil(1900 + tonumber(yy), tonumber(mm), tonumber(dd))
  k = (k * 7 + n + (e - day0)) % 1000003
end
print(k)
print(d)
print(money(c))
print(date_text(e))
