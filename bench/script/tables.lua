-- table insert and lookup, array and hash parts (the sums kept within 32-bit integers)
local t = {}
for i = 1, 1000000 do t[i] = i end
local s = 0
for i = 1, 1000000 do
  s = s + t[i]
  if s > 1000000000 then s = s - 1000000000 end
end
local h = {}
for i = 1, 100000 do h["k" .. i] = i end
for i = 1, 100000 do
  s = s + h["k" .. i]
  if s > 1000000000 then s = s - 1000000000 end
end
local r = {}
for i = 1, 200000 do r[i * 7] = i end
for i = 1, 200000 do
  s = s + r[i * 7]
  if s > 1000000000 then s = s - 1000000000 end
end
return s
