// Gathers what the support desk asks for when a customer calls: system, browser engine, screen,
// language, time zone and clock. Everything is read locally; nothing is sent anywhere.
'use strict';

(function () {
  const ua = navigator.userAgent || '';

  function set(id, text, cls) {
    const cell = document.getElementById(id);
    if (!cell) return;
    cell.textContent = text;
    if (cls) cell.className = cls;
  }

  function pad(n, width) {
    return String(n).padStart(width || 2, '0');
  }

  // Operating system from the user-agent text; refined below when the browser offers more.
  function osFromUserAgent() {
    let m;
    if ((m = ua.match(/Windows NT (\d+\.\d+)/))) {
      const names = { '10.0': '10 或 11', '6.3': '8.1', '6.2': '8', '6.1': '7' };
      return 'Windows ' + (names[m[1]] || 'NT ' + m[1]);
    }
    if ((m = ua.match(/(?:iPhone|CPU) OS (\d+(?:_\d+)*)/))) return 'iOS ' + m[1].replace(/_/g, '.');
    if ((m = ua.match(/Mac OS X (\d+(?:[._]\d+)*)/))) return 'macOS ' + m[1].replace(/_/g, '.');
    if ((m = ua.match(/Android (\d+(?:\.\d+)*)/))) return 'Android ' + m[1];
    if (/CrOS/.test(ua)) return 'ChromeOS';
    if ((m = ua.match(/\(X11; ([^;)]+)(?:; ([^;)]+))?/))) {
      return [m[1], m[2]].filter(Boolean).join(' ');
    }
    if (/Linux/.test(ua)) return 'Linux';
    return '無法辨識（' + (navigator.platform || '未知平台') + '）';
  }

  // Engine name and version, with the browser or embedding toolkit that carries it.
  function engineFromUserAgent() {
    let m;
    const parts = [];
    if ((m = ua.match(/Chrome\/([\d.]+)/))) parts.push('Blink（Chromium ' + m[1] + '）');
    else if ((m = ua.match(/Firefox\/([\d.]+)/))) parts.push('Gecko（Firefox ' + m[1] + '）');
    else if ((m = ua.match(/AppleWebKit\/([\d.]+)/))) {
      const v = ua.match(/Version\/([\d.]+)/);
      parts.push('WebKit ' + m[1] + (v ? '（Safari ' + v[1] + '）' : ''));
    }
    if ((m = ua.match(/QtWebEngine\/([\d.]+)/))) parts.push('內嵌於 Qt WebEngine ' + m[1]);
    if ((m = ua.match(/Edg\/([\d.]+)/))) parts.push('Edge ' + m[1]);
    return parts.length ? parts.join('，') : '無法辨識';
  }

  function offsetText(date) {
    const minutes = -date.getTimezoneOffset();
    const sign = minutes >= 0 ? '+' : '-';
    const abs = Math.abs(minutes);
    return 'UTC' + sign + pad(Math.floor(abs / 60)) + ':' + pad(abs % 60);
  }

  const weekdays = ['日', '一', '二', '三', '四', '五', '六'];

  function localText(d) {
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' +
      pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds()) +
      '（星期' + weekdays[d.getDay()] + '）';
  }

  function utcText(d) {
    return d.getUTCFullYear() + '-' + pad(d.getUTCMonth() + 1) + '-' + pad(d.getUTCDate()) + ' ' +
      pad(d.getUTCHours()) + ':' + pad(d.getUTCMinutes()) + ':' + pad(d.getUTCSeconds());
  }

  function updateClock() {
    const now = new Date();
    set('local', localText(now));
    set('utc', utcText(now));
    set('offset', offsetText(now));
  }

  function storageWorks() {
    try {
      const key = '__envdetect__';
      window.localStorage.setItem(key, '1');
      window.localStorage.removeItem(key);
      return true;
    } catch (e) {
      return false;
    }
  }

  function fillStatic() {
    set('js', '已啟用', 'ok');
    set('os', osFromUserAgent());
    set('engine', engineFromUserAgent());
    set('ua', ua || '（空白）');
    const ratio = window.devicePixelRatio || 1;
    set('screen', screen.width + ' × ' + screen.height + ' 點（可用範圍 ' + screen.availWidth +
      ' × ' + screen.availHeight + '）');
    set('ratio', String(Math.round(ratio * 100) / 100) +
      (ratio > 1 ? '（高解析度螢幕，實際像素 ' + Math.round(screen.width * ratio) + ' × ' +
        Math.round(screen.height * ratio) + '）' : ''));
    set('depth', screen.colorDepth + ' 位元');
    const langs = navigator.languages && navigator.languages.length ? navigator.languages.join('、')
      : (navigator.language || '未知');
    set('lang', langs);
    let zone = '';
    try {
      zone = Intl.DateTimeFormat().resolvedOptions().timeZone || '';
    } catch (e) {
      zone = '';
    }
    set('tz', (zone || '無法取得時區名稱') + '（' + offsetText(new Date()) + '）');
    set('cookies', navigator.cookieEnabled ? '已啟用' : '未啟用', navigator.cookieEnabled ? 'ok' : 'bad');
    set('storage', storageWorks() ? '可使用' : '無法使用', storageWorks() ? 'ok' : 'bad');
    document.getElementById('stamp').textContent = localText(new Date());
  }

  function updateViewport() {
    set('viewport', window.innerWidth + ' × ' + window.innerHeight + ' 點');
  }

  // Newer engines tell the exact system version on request; older ones keep the guess above.
  function refineOs() {
    const data = navigator.userAgentData;
    if (!data || typeof data.getHighEntropyValues !== 'function') return;
    data.getHighEntropyValues(['platform', 'platformVersion', 'architecture', 'bitness'])
      .then((v) => {
        if (!v.platform) return;
        let name = v.platform;
        let version = v.platformVersion || '';
        if (name === 'Windows' && version) {
          version = parseInt(version, 10) >= 13 ? '11' : '10';
        }
        const arch = [v.architecture, v.bitness ? v.bitness + ' 位元' : ''].filter(Boolean).join(' ');
        set('os', [name, version].filter(Boolean).join(' ') + (arch ? '（' + arch + '）' : ''));
      })
      .catch(() => {});
  }

  function reportText() {
    updateClock();
    const rows = document.querySelectorAll('#report tr');
    return Array.from(rows, (row) => row.cells[0].textContent + '：' + row.cells[1].textContent)
      .join('\n');
  }

  function showCopied(ok) {
    document.getElementById('copy-status').textContent =
      ok ? '已複製，可貼到電子郵件或客服對話中。' : '無法自動複製，請手動選取上表內容。';
  }

  function copyReport() {
    const text = reportText();
    const fallback = () => {
      const area = document.getElementById('plain');
      area.value = text;
      area.select();
      let ok = false;
      try {
        ok = document.execCommand('copy');
      } catch (e) {
        ok = false;
      }
      showCopied(ok);
    };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).then(() => showCopied(true), fallback);
    } else {
      fallback();
    }
  }

  fillStatic();
  updateViewport();
  updateClock();
  refineOs();
  window.addEventListener('resize', updateViewport);
  window.setInterval(updateClock, 1000);
  const button = document.getElementById('copy');
  button.disabled = false;
  button.addEventListener('click', copyReport);
})();
