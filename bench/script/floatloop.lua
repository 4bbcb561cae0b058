-- float arithmetic in a loop (it settles on x = 2, y = 0.5, which single and double precision
-- reach alike)
local x, y = 0.5, 1.25
for i = 1, 5000000 do
  x = x * 0.75 + y
  y = y * 0.5 + 0.25
  if x > 1000.0 then x = x - 1000.0 end
end
return string.format("%.3f %.3f", x, y)
