-- integer arithmetic in a loop (values within 32-bit integers, which every number model holds
-- exactly)
local s = 0
for i = 1, 5000000 do
  s = s + i * 3 - (i + i)
  if s > 1000000000 then s = s - 1000000000 end
end
return s
