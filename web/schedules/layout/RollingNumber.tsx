// A whole number whose digits roll to their new value: each digit is a strip
// of 0–9 moved under a one-digit window. Reduced motion shows the change at once.

export function RollingNumber({value}: {value: number}) {
  const digits = String(Math.max(0, Math.trunc(value))).split('');
  return (
    <span className="rolling-number" aria-hidden="true" data-value={value}>
      {digits.map((digit, index) => (
        <span key={digits.length - index} className="rolling-number__window">
          <span className="rolling-number__strip" style={{transform: `translateY(-${Number(digit) * 10}%)`}}>
            {['0', '1', '2', '3', '4', '5', '6', '7', '8', '9'].map((d) => (
              <span key={d} className="rolling-number__digit">
                {d}
              </span>
            ))}
          </span>
        </span>
      ))}
    </span>
  );
}
