-- integer arithmetic in a loop
local s = 0
for i = 1, 5000000 do
  s = s + i * 3 - i / 7
  if s > 1000000000 then s = s - 1000000000 end
end
