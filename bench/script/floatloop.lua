-- float arithmetic in a loop
local x, y = 0.5, 1.25
for i = 1, 5000000 do
  x = x * 1.0001 + y
  y = y * 0.9999 - 0.001
  if x > 1000.0 then x = x - 1000.0 end
end
